// SPDX-License-Identifier: MIT
// Pieces of the programs' one-line messages, which are built as strings, as the library
// builds its own: where a fault lies, and how bytes of a header appear.
#ifndef ILEAFCONV_MESSAGE_PARTS_H
#define ILEAFCONV_MESSAGE_PARTS_H

#include <cstdint>
#include <string>

// " at byte offset N".
inline std::string at(std::uint64_t offset) {
    return " at byte offset " + std::to_string(offset);
}

// A byte as two upper-case hexadecimal digits: "4F".
inline std::string hex(unsigned byte) {
    constexpr char digits[] = "0123456789ABCDEF";
    return {digits[byte >> 4 & 15], digits[byte & 15]};
}

// A run of bytes, separated by spaces: "89 4F 50 53".
inline std::string hex_bytes(const unsigned char* bytes, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i != 0) text += ' ';
        text += hex(bytes[i]);
    }
    return text;
}

#endif
