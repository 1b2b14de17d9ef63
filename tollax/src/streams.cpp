// SPDX-License-Identifier: MIT
// Opening and closing the input: pm_openr and pm_close, and the names messages give streams.
#include "internal.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unordered_map>

namespace {

// The file name each open stream was opened under.
std::unordered_map<std::FILE*, std::string>& open_names() {
    static std::unordered_map<std::FILE*, std::string> names;
    return names;
}

} // namespace

const char* tollax::stream_name(std::FILE* file) {
    auto found = open_names().find(file);
    return found != open_names().end() ? found->second.c_str() : "standard input";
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
    open_names().emplace(file, name);
    return file;
}

void pm_close(std::FILE* file) {
    if (file == stdin) return;
    open_names().erase(file);
    std::fclose(file);
}
