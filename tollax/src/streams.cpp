// SPDX-License-Identifier: MIT
// Opening and closing the input: pm_openr and pm_close, and the names messages give streams.
#include "internal.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unordered_map>

namespace {

// The file name each open stream was opened under; threads reach it under the mutex.
std::mutex open_names_mutex;
std::unordered_map<std::FILE*, std::string> open_names;

} // namespace

std::string tollax::stream_name(std::FILE* file) {
    const std::lock_guard<std::mutex> lock(open_names_mutex);
    auto found = open_names.find(file);
    return found != open_names.end() ? found->second : "standard input";
}

std::FILE* pm_openr(const char* name) {
    if (std::strcmp(name, "-") == 0) return stdin;
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr) pm_error(name, "cannot open: %s", std::strerror(errno));
    struct stat status {};
    if (fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode)) {
        std::fclose(file);
        pm_error(name, "cannot read: it is a directory");
    }
    const std::lock_guard<std::mutex> lock(open_names_mutex);
    open_names.emplace(file, name);
    return file;
}

void pm_close(std::FILE* file) {
    if (file == stdin) return;
    {
        const std::lock_guard<std::mutex> lock(open_names_mutex);
        open_names.erase(file);
    }
    std::fclose(file);
}
