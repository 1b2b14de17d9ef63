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

bool is_continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence of a printable character at text[i], or 0: not
// overlong, no surrogate, at most U+10FFFF, and not a C1 control (U+0080 to U+009F).
std::size_t utf8_length(std::string_view text, std::size_t i) {
    const unsigned char lead = text[i];
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        if (lead == 0xC2) low = 0xA0; // C2 80 to C2 9F are the C1 controls
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;  // overlong below
        if (lead == 0xED) high = 0x9F; // surrogates above
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;  // overlong below
        if (lead == 0xF4) high = 0x8F; // beyond U+10FFFF above
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    const unsigned char second = text[i + 1];
    if (second < low || second > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (!is_continuation(text[i + k])) return 0;
    return length;
}

} // namespace

std::string describe(int c) {
    if (c < 0) return "the end of the input";
    if (c >= 0x21 && c < 0x7f) return std::string("'") + char(c) + "'";
    return std::string("byte 0x") + hex_digits[c >> 4] + hex_digits[c & 15];
}

std::string printable(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7f)
            out += char(c);
        else
            append_escaped(out, c);
    }
    return out;
}

std::string quoted(std::string_view text) {
    std::string out = "'";
    out += printable(text);
    out += '\'';
    return out;
}

std::string printable_name(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        const unsigned char c = name[i];
        if (c >= 0x20 && c < 0x7f) {
            out += char(c);
            ++i;
        } else if (const std::size_t length = c >= 0x80 ? utf8_length(name, i) : 0) {
            out.append(name.substr(i, length));
            i += length;
        } else {
            append_escaped(out, c);
            ++i;
        }
    }
    return out;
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

} // namespace tollax
