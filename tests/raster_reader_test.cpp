// SPDX-License-Identifier: MIT
// The raster reader on rasters made byte by byte here: the PNM rows it gives, and the one
// message for each malformed raster, the same whether the rows are decoded as they come or
// the whole raster is checked first.
#include "decoded_raster.h"
#include "raster_header.h"
#include "raster_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string bilevel_header(int width, int height) {
    return raster_header({.width = width, .height = height, .bits_per_pixel = 1});
}
std::string true_colour_header(int width, int height) {
    return raster_header({.width = width, .height = height});
}

// Red, green and blue runs: colour 0 red, 1 green, 2 blue; the rest 0x77, which must never
// appear (no pixel names those entries).
std::string rgb_palette() {
    std::string runs(768, '\x77');
    for (int colour = 0; colour < 3; ++colour)
        for (int component = 0; component < 3; ++component)
            runs[std::size_t(component * 256 + colour)] = colour == component ? '\xFF' : '\0';
    return runs;
}
std::string palette_header(int width, int height, int colour_count) {
    return raster_header({.width = width,
                          .height = height,
                          .bits_per_pixel = 8,
                          .colour_count = colour_count}) +
           rgb_palette();
}

struct decoding_case {
    const char* name;
    std::string raster;
    int bits_per_pixel;
    std::string rows;
};

std::ostream& operator<<(std::ostream& out, const decoding_case& c) {
    return out << c.name;
}

class Decoding : public testing::TestWithParam<decoding_case> {};

TEST_P(Decoding, GivesThePnmRows) {
    const decoding_case& c = GetParam();
    for (bool check_first : {false, true}) {
        const decoded_raster decoded = decode_raster(c.raster, check_first);
        EXPECT_EQ(decoded.bits_per_pixel, c.bits_per_pixel) << "checked first: " << check_first;
        EXPECT_EQ(decoded.pnm_rows, c.rows) << "checked first: " << check_first;
    }
}

using namespace std::string_literals;

// clang-format off
INSTANTIATE_TEST_SUITE_P(RasterReader, Decoding, testing::Values(
    // The bits beyond the width, and the row padding, are not the image's.
    decoding_case{"bilevel_width_10", bilevel_header(10, 2) + "\xAA\xFF\x01\x3F",
                  1, "\xAA\xC0\x01\x00"s},
    decoding_case{"bilevel_width_3_padded", bilevel_header(3, 1) + "\xFF\x55", 1, "\xE0"},
    decoding_case{"bilevel_width_16", bilevel_header(16, 1) + "\x81\x42", 1, "\x81\x42"},
    decoding_case{"palette_odd_width", palette_header(3, 2, 3) + "\x00\x01\x02\x07\x02\x02\x00\x09"s,
                  8, "\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\x00\x00\xFF\x00\x00\xFF\xFF\x00\x00"s},
    decoding_case{"palette_of_256", palette_header(2, 1, 256) + "\xFF\x02",
                  8, "\x77\x77\x77\x00\x00\xFF"s},
    decoding_case{"true_colour_planes", true_colour_header(2, 2) +
                  "\x01\x02\x03\x04\x05\x06" "\x11\x12\x13\x14\x15\x16",
                  24, "\x01\x03\x05\x02\x04\x06\x11\x13\x15\x12\x14\x16"},
    decoding_case{"true_colour_odd_width", true_colour_header(1, 1) + "\x0A\xEE\x14\xEE\x1E\xEE",
                  24, "\x0A\x14\x1E"},
    decoding_case{"bytes_after_the_last_row_ignored", true_colour_header(1, 1) +
                  "\x0A\x00\x14\x00\x1E\x00 and more"s, 24, "\x0A\x14\x1E"},
    decoding_case{"width_0", true_colour_header(0, 3), 24, ""},
    decoding_case{"bilevel_width_0", bilevel_header(0, 2), 1, ""},
    decoding_case{"palette_width_0", palette_header(0, 2, 3), 8, ""},
    decoding_case{"height_0", palette_header(7, 0, 0), 8, ""}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

struct malformed_case {
    const char* name;
    std::string raster;
    std::string message;
};

std::ostream& operator<<(std::ostream& out, const malformed_case& c) {
    return out << c.name;
}

// The message of the first raster_error, or "no error".
std::string first_error(const std::string& raster, bool check_first) {
    try {
        decode_raster(raster, check_first);
    } catch (const raster_error& e) {
        return e.what();
    }
    return "no error";
}

class Malformed : public testing::TestWithParam<malformed_case> {};

TEST_P(Malformed, SaysWhatAndWhere) {
    const malformed_case& c = GetParam();
    EXPECT_EQ(first_error(c.raster, false), c.message) << "decoded as it comes";
    EXPECT_EQ(first_error(c.raster, true), c.message) << "checked first";
}

const std::string width_3_palette = palette_header(3, 2, 3);

// clang-format off
INSTANTIATE_TEST_SUITE_P(RasterReader, Malformed, testing::Values(
    malformed_case{"empty", "",
        "the header ends after 0 of its 31 bytes at byte offset 0"},
    malformed_case{"short_header", bilevel_header(1, 1).substr(0, 20),
        "the header ends after 20 of its 31 bytes at byte offset 20"},
    malformed_case{"gif", "GIF89a and so on",
        "not an Interleaf raster: the signature is 47 49 46 38, expected 89 4F 50 53 at byte "
        "offset 0"},
    malformed_case{"version_3",
        raster_header({.width = 1, .height = 1, .version = 3}) + "\0\0\0\0\0\0"s,
        "the version is 3, expected 4 at byte offset 4"},
    malformed_case{"little_endian",
        raster_header({.width = 1, .height = 1, .byte_order = "\x04\x03\x02\x01"}),
        "the byte-order mark is 04 03 02 01, expected 01 02 03 04 at byte offset 10"},
    malformed_case{"depth_16",
        raster_header({.width = 1, .height = 1, .bits_per_pixel = 16}),
        "the depth is 16 bits per pixel, expected 1, 8 or 24 at byte offset 22"},
    malformed_case{"depth_with_high_byte",
        raster_header({.width = 1, .height = 1, .bits_per_pixel = 0x108}),
        "the depth is 264 bits per pixel, expected 1, 8 or 24 at byte offset 22"},
    malformed_case{"bilevel_of_colour_kind",
        raster_header({.width = 1, .height = 1, .bits_per_pixel = 1, .kind = 0x29}),
        "the kind is 0x29, expected 0x20 at 1 bit per pixel at byte offset 25"},
    malformed_case{"true_colour_of_bilevel_kind",
        raster_header({.width = 1, .height = 1, .kind = 0x20}),
        "the kind is 0x20, expected 0x29 at 24 bits per pixel at byte offset 25"},
    malformed_case{"colour_count_257", palette_header(1, 1, 257) + "\0\0"s,
        "the colour count is 257, expected at most 256 at byte offset 29"},
    malformed_case{"short_palette", palette_header(1, 1, 3).substr(0, 31 + 100),
        "the palette ends after 100 of its 768 bytes at byte offset 131"},
    malformed_case{"index_beyond_the_count", width_3_palette + "\x00\x01\x02\x00\x02\x03\x01\x00"s,
        "colour index 3 in row 2, column 2 is not below the colour count 3 at byte offset 804"},
    malformed_case{"index_with_no_colours", palette_header(1, 1, 0) + "\0\0"s,
        "colour index 0 in row 1, column 1 is not below the colour count 0 at byte offset 799"},
    // The bad index comes before the end of the data, and is the one reported.
    malformed_case{"bad_index_then_truncated", width_3_palette + "\x09\x00\x00\x00\x00"s,
        "colour index 9 in row 1, column 1 is not below the colour count 3 at byte offset 799"},
    malformed_case{"truncated_palette_rows", width_3_palette + "\x00\x01\x02\x00\x02\x02"s,
        "the pixel data ends in row 2 of 2, after 2 of its 4 bytes at byte offset 805"},
    malformed_case{"truncated_256_colours", palette_header(3, 2, 256) + "\xFF",
        "the pixel data ends in row 1 of 2, after 1 of its 4 bytes at byte offset 800"},
    malformed_case{"truncated_bilevel", bilevel_header(17, 3) + "\xFF\xFF\xFF\x00\x01\x02"s,
        "the pixel data ends in row 2 of 3, after 2 of its 4 bytes at byte offset 37"},
    malformed_case{"truncated_at_a_row_end", true_colour_header(2, 2) + "\x01\x02\x03\x04\x05\x06",
        "the pixel data ends in row 2 of 2, after 0 of its 6 bytes at byte offset 37"},
    malformed_case{"no_pixel_data", true_colour_header(65535, 65535) + "a few bytes",
        "the pixel data ends in row 1 of 65535, after 11 of its 196608 bytes at byte offset 42"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

} // namespace
