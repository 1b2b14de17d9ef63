// SPDX-License-Identifier: MIT
// What both fuzz targets need: a check that aborts with a message, the one-line rule for
// messages, and the input bytes as a stream.
#ifndef ILEAFCONV_FUZZ_CHECKS_H
#define ILEAFCONV_FUZZ_CHECKS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz_checks {

// A broken check is a finding: libFuzzer keeps the input that aborted.
inline void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

inline bool is_one_printable_line(const char* message) {
    if (*message == '\0') return false;
    for (const char* c = message; *c != '\0'; ++c)
        if (*c < 0x20 || *c >= 0x7f) return false;
    return true;
}

inline std::FILE* open_bytes(const std::uint8_t* data, std::size_t size) {
    // fmemopen may refuse a buffer of size 0.
    if (size == 0) return std::fopen("/dev/null", "rb");
    return fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
}

} // namespace fuzz_checks

#endif
