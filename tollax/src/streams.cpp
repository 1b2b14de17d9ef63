// SPDX-License-Identifier: MIT
// Opening and closing the input: pm_openr and pm_close; the names messages give streams, and
// the bytes read ahead of an unseekable stream's next image.
#include "internal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

namespace {

// The file name each open stream was opened under; threads reach it under the mutex.
std::mutex open_names_mutex;
std::unordered_map<std::FILE*, std::string> open_names;

// The bytes read past the last image of each unseekable stream; threads reach them under the
// mutex.
std::mutex read_ahead_mutex;
std::unordered_map<std::FILE*, std::vector<unsigned char>> read_ahead;

} // namespace

void tollax::keep_read_ahead(std::FILE* file, const unsigned char* bytes, std::size_t n) {
    const std::lock_guard<std::mutex> lock(read_ahead_mutex);
    if (n == 0) {
        read_ahead.erase(file);
    } else {
        read_ahead.insert_or_assign(file, std::vector<unsigned char>(bytes, bytes + n));
    }
}

std::size_t tollax::take_read_ahead(std::FILE* file, unsigned char* to) {
    const std::lock_guard<std::mutex> lock(read_ahead_mutex);
    auto found = read_ahead.find(file);
    if (found == read_ahead.end()) return 0;
    const std::size_t n = found->second.size();
    std::copy(found->second.begin(), found->second.end(), to);
    read_ahead.erase(found);
    return n;
}

void tollax::forget_stream(std::FILE* file) {
    const std::lock_guard<std::mutex> lock(read_ahead_mutex);
    read_ahead.erase(file);
}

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
    tollax::forget_stream(file);
    if (file == stdin) return;
    {
        const std::lock_guard<std::mutex> lock(open_names_mutex);
        open_names.erase(file);
    }
    std::fclose(file);
}
