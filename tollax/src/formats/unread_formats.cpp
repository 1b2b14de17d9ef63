// SPDX-License-Identifier: MIT
#include "unread_formats.h"
#include "internal.h"
#include "message_text.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace tollax {
namespace {

struct signature {
    const char* what; // "a BMP image"
    std::string_view bytes;
    // Bytes [any_from, any_to) match anything: the size of an ISO base media box.
    std::size_t any_from = 0, any_to = 0;
};

using namespace std::string_view_literals;
constexpr signature signatures[] = {
    {"a BMP image", "BM"sv},
    {"an ICO icon", "\0\0\1\0"sv},
    {"a PSD image", "8BPS"sv},
    {"a HEIF image", "\0\0\0\0ftypheic"sv, 0, 4},
    {"a HEIF image", "\0\0\0\0ftypheix"sv, 0, 4},
    {"a HEIF image", "\0\0\0\0ftypmif1"sv, 0, 4},
    {"an AVIF image", "\0\0\0\0ftypavif"sv, 0, 4},
    {"a JPEG XL image", "\xff\x0a"sv},
    {"a JPEG XL image", "\0\0\0\x0cJXL \r\n\x87\n"sv},
    {"a JPEG 2000 image", "\0\0\0\x0cjP  \r\n\x87\n"sv},
    {"a JPEG 2000 image", "\xff\x4f\xff\x51"sv},
    {"a PDF document", "%PDF"sv},
    {"a PostScript document", "%!"sv},
    {"an SVG image", "<svg"sv},
    {"an SVG image", "<?xml"sv}, // with <svg near the start
};

// How far into an XML document its svg element is looked for.
constexpr std::size_t svg_search = 1024;

bool agrees(const signature& s, std::string_view start) {
    const std::size_t n = std::min(start.size(), s.bytes.size());
    for (std::size_t i = 0; i < n; ++i)
        if ((i < s.any_from || i >= s.any_to) && start[i] != s.bytes[i]) return false;
    return true;
}

std::string_view bytes_at_hand(const byte_source& in, std::size_t count) {
    return {reinterpret_cast<const char*>(in.data()), count};
}

// The signature the input starts with, or none.
const signature* recognise(byte_source& in) {
    for (std::size_t have = in.fill(1);;) {
        const std::string_view start = bytes_at_hand(in, have);
        bool may_match_more = false;
        for (const signature& s : signatures) {
            if (!agrees(s, start)) continue;
            if (have >= s.bytes.size()) return &s;
            may_match_more = true;
        }
        if (!may_match_more) return nullptr;
        const std::size_t more = in.fill(have + 1);
        if (more == have) return nullptr; // the input ends within the signature
        have = more;
    }
}

bool svg_follows(byte_source& in) {
    const std::size_t have = std::min(in.fill(svg_search), svg_search);
    return bytes_at_hand(in, have).find("<svg") != std::string_view::npos;
}

} // namespace

input_error unread_format(byte_source& in, std::string_view reader) {
    const std::uint64_t start = in.offset();
    const std::string expected = ": expected " + std::string(formats_read);
    const signature* known = recognise(in);
    if (known != nullptr && (known->bytes != "<?xml"sv || svg_follows(in)))
        return malformed(start, known->what,
                         ", which " + std::string(reader) + " does not read" + expected);
    const int first = in.get();
    const int second = in.get();
    return malformed(start, "not an image that " + std::string(reader) + " reads" + expected,
                     ", found " + describe(first) + " followed by " + describe(second));
}

} // namespace tollax
