// SPDX-License-Identifier: MIT
// What a write adds to its process's peak memory, for the bench's host programs: the peak
// resident size (VmHWM) is reset to the present one before the write (Linux's clear_refs 5),
// and the growth read from it after.
#ifndef BENCH_WRITE_MEMORY_H
#define BENCH_WRITE_MEMORY_H

#include <cstdio>
#include <cstring>

namespace bench {

// A field of /proc/self/status in bytes (its kB value), or -1.
inline long long status_bytes(const char* field) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return -1;
    char line[256];
    long long kilobytes = -1;
    const std::size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::strncmp(line, field, length) == 0 && line[length] == ':')
            std::sscanf(line + length + 1, "%lld", &kilobytes);
    std::fclose(status);
    return kilobytes < 0 ? -1 : kilobytes * 1024;
}

// The resident size when the write starts, the peak reset to it.
class write_memory {
  public:
    write_memory() {
        if (std::FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", refs);
            std::fclose(refs);
        }
        start_ = status_bytes("VmRSS");
    }
    // The bytes that the peak grew by since.
    long long added() const {
        const long long peak = status_bytes("VmHWM");
        return peak < 0 || start_ < 0 || peak < start_ ? 0 : peak - start_;
    }

  private:
    long long start_;
};

} // namespace bench

#endif
