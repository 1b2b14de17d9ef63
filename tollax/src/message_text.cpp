// SPDX-License-Identifier: MIT
#include "message_text.h"

#include <cstdio>

namespace tollax {
namespace {

constexpr char hex_digits[] = "0123456789abcdef";

void append_escaped(std::string& out, unsigned char c) {
    out += "\\x";
    out += hex_digits[c >> 4];
    out += hex_digits[c & 15];
}

} // namespace

std::string describe(int c) {
    if (c < 0) return "the end of the input";
    if (c >= 0x21 && c < 0x7f) return std::string("'") + char(c) + "'";
    return std::string("byte 0x") + hex_digits[c >> 4] + hex_digits[c & 15];
}

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7f)
            out += char(c);
        else
            append_escaped(out, c);
    }
    return out + "'";
}

std::string amount_of_memory(double bytes) {
    static const char* const units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    if (bytes < 1024) return std::to_string(std::uint64_t(bytes)) + " bytes";
    int unit = -1;
    for (; unit < 5 && bytes >= 1024; ++unit)
        bytes /= 1024;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", bytes, units[unit]);
    return text;
}

std::string at(std::uint64_t offset) {
    return " at byte offset " + std::to_string(offset);
}

} // namespace tollax
