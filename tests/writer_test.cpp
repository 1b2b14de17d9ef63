// SPDX-License-Identifier: MIT
// The writer's byte layouts, checked against bytes written out by hand.
#include "captured_stdout.h"
#include "raster.h"
#include "raster_header.h"
#include "test_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

constexpr pixel black{0, 0, 0};
// Full samples only at maxval 255, the maxval at which the layout and row tests build their
// images.
constexpr pixel white{255, 255, 255};

// An image whose pixel i has the colour colours[indices[i]] (colour 0 everywhere when there
// are no indices).
test_image indexed_image(int width, int height, pixval maxval, const std::vector<pixel>& colours,
                         const std::vector<int>& indices) {
    // When indices are given there must be at least width * height of them, each within colours,
    // since neither is checked here. A width or height of 0 gives an image without pixels.
    test_image image{width, height, maxval, {}};
    for (int i = 0; i < width * height; ++i)
        image.pixels.push_back(colours[indices.empty() ? 0 : std::size_t(indices[std::size_t(i)])]);
    return image;
}

// Fills the program-wide state as the driver does (the colour table in the given order) and
// returns what write_raster puts on standard output.
std::string write_image(const test_image& image, const std::vector<pixel>& colours,
                        int bits_per_pixel, int colour_count) {
    // The pixel grid and the colour table must both be in place before write_raster runs, because
    // the call passes only sizes, depth, count and maxval. A new case therefore has to go through
    // this helper or set both itself.
    image_pixels = grid_of(image);
    std::vector<colorhist_item> table;
    for (const pixel& colour : colours)
        table.push_back({colour});
    // The depth is the case's own: the colour table need not be the image's.
    set_colour_table(table.data(), int(table.size()));
    // The table vector is still alive while the capture runs. Depth and count come from the
    // arguments, not from the table, so a case may pass a count of 257 with a table of 256 entries
    // or none.
    return captured_stdout([&] {
        write_raster(image.width, image.height, bits_per_pixel, colour_count, image.maxval);
    });
}

// Going through unsigned char makes bytes from 0x80 up compare as 128 to 255, even where plain
// char is signed.
bytes as_bytes(const std::string& s) {
    return bytes(s.begin(), s.end());
}

// A length of npos takes everything to the end. An offset equal to the file's size gives no bytes,
// and one beyond it makes substr throw, so tests on files of uncertain length assert the size
// first.
bytes slice(const std::string& file, std::size_t offset, std::size_t length) {
    return as_bytes(file.substr(offset, length));
}

// ---- the 31-byte header and the file's length ----

struct layout_case {
    const char* name;
    int width, height, bits_per_pixel, colour_count;
    // In the cases below this equals colour_count at 8 bits and is 0 at 1 and 24 bits, whatever
    // count was passed.
    int count_field; // the header's colour count
    // Header, palette (768 bytes, at 8 bits only) and padded rows. 3 x 2 at 8 bits is 31 + 768 + 2
    // * 4 = 807; 17 x 16 at 24 bits is 31 + 16 * 3 * 18 = 895.
    std::size_t file_length;
};

class Layout : public testing::TestWithParam<layout_case> {};

TEST_P(Layout, HeaderIsWrittenByteForByteAndRowsMakeTheLength) {
    const layout_case& c = GetParam();
    // The table stops at 256 entries, while write_raster still gets the case's own count: 257
    // makes a table of 256. The colours can all be black because only the header and the length
    // are checked.
    const std::vector<pixel> colours(std::size_t(std::min(c.colour_count, 256)), black);
    const std::string file = write_image(indexed_image(c.width, c.height, 255, {black}, {}),
                                         colours, c.bits_per_pixel, c.colour_count);
    // With a width or height of 0 no row bytes are expected, which leaves 31, or 799 with the
    // palette.
    ASSERT_EQ(file.size(), c.file_length);
    EXPECT_EQ(slice(file, 0, 31), as_bytes(raster_header({.width = c.width,
                                                          .height = c.height,
                                                          .bits_per_pixel = c.bits_per_pixel,
                                                          .colour_count = c.count_field})));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Writer, Layout,
    testing::Values(layout_case{"one_bit_count_field_zero", 258, 0, 1, 2, 0, 31},
                    layout_case{"eight_bits_256_colours", 0, 0x0A0B, 8, 256, 256, 799},
                    layout_case{"eight_bits_3_colours", 0, 0, 8, 3, 3, 799},
                    layout_case{"twenty_four_bits_count_field_zero", 65535, 0, 24, 257, 0, 31},
                    layout_case{"three_by_two_at_8_bits", 3, 2, 8, 3, 3, 807},
                    layout_case{"seventeen_by_sixteen_at_24_bits", 17, 16, 24, 3, 0, 895},
                    layout_case{"height_0_at_1_bit", 5, 0, 1, 3, 0, 31},
                    layout_case{"height_0_at_8_bits", 5, 0, 8, 3, 3, 799},
                    layout_case{"height_0_at_24_bits", 5, 0, 24, 3, 0, 31},
                    layout_case{"width_0_at_1_bit", 0, 3, 1, 3, 0, 31},
                    layout_case{"width_0_at_8_bits", 0, 3, 8, 3, 3, 799},
                    layout_case{"width_0_at_24_bits", 0, 3, 24, 3, 0, 31}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// ---- pixel data: row lengths, padding, bit order, planes ----

struct rows_case {
    std::string name;
    int bits_per_pixel;
    int width, height;
    std::vector<pixel> colours; // the colour table, in index order
    std::vector<int> indices;   // per pixel; empty means index 0 everywhere
    // Rows are padded with zeros to an even number of bytes. At 24 bits each row is three such
    // runs, red, green and blue: a width of 3 takes 3 * 4 = 12 bytes.
    bytes rows;                 // everything after the header and the palette
};

class Rows : public testing::TestWithParam<rows_case> {};

// The same colours serve as the image's palette and as the table, so a pixel's index is its
// colour's place in the list. Colours within a case must differ for that index to be unambiguous.
TEST_P(Rows, AreWrittenByteForByte) {
    const rows_case& c = GetParam();
    const std::string file =
        write_image(indexed_image(c.width, c.height, 255, c.colours, c.indices), c.colours,
                    c.bits_per_pixel, int(c.colours.size()));
    // Only 8-bit files carry a palette between header and rows: three runs of 256 bytes.
    const std::size_t start = c.bits_per_pixel == 8 ? 31 + 768 : 31;
    ASSERT_GE(file.size(), start);
    EXPECT_EQ(slice(file, start, std::string::npos), c.rows);
}

// At 1 bit per pixel, index 1 everywhere sets every bit inside the width.
rows_case ones(int width, bytes row) {
    // Index 1 is black in the table below. The leftmost pixel is the highest bit, and a row fills
    // whole 16-bit units: width 9 gives FF 80, width 17 gives FF FF 80 00.
    std::vector<int> indices(std::size_t(width), 1);
    return {"one_bit_width_" + std::to_string(width), 1, width, 1, {white, black}, indices, row};
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Writer, Rows,
    testing::Values(ones(1, {0x80, 0x00}), ones(7, {0xFE, 0x00}), ones(8, {0xFF, 0x00}),
                    ones(9, {0xFF, 0x80}), ones(15, {0xFF, 0xFE}), ones(16, {0xFF, 0xFF}),
                    ones(17, {0xFF, 0xFF, 0x80, 0x00}), ones(24, {0xFF, 0xFF, 0xFF, 0x00}),
                    ones(25, {0xFF, 0xFF, 0xFF, 0x80}), ones(32, {0xFF, 0xFF, 0xFF, 0xFF}),
                    rows_case{"one_bit_alternating_width_10", 1, 10, 1, {white, black},
                              {1, 0, 1, 0, 1, 0, 1, 0, 1, 0}, {0xAA, 0x80}},
                    rows_case{"one_bit_each_row_starts_afresh", 1, 3, 2, {white, black},
                              {1, 0, 0, 0, 0, 1}, {0x80, 0x00, 0x20, 0x00}},
                    rows_case{"one_bit_index_0_is_a_zero_bit", 1, 9, 1, {black}, {}, {0x00, 0x00}},
                    rows_case{"eight_bits_odd_width_padded", 8, 3, 2, {white, black, {1, 2, 3}},
                              {0, 1, 2, 2, 2, 0}, {0, 1, 2, 0, 2, 2, 0, 0}},
                    rows_case{"eight_bits_even_width_unpadded", 8, 4, 1,
                              {white, black, {1, 2, 3}, {3, 2, 1}}, {3, 2, 1, 0}, {3, 2, 1, 0}},
                    rows_case{"twenty_four_bits_odd_width_three_padded_planes", 24, 3, 1,
                              {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}}, {0, 1, 2},
                              {10, 40, 70, 0, 20, 50, 80, 0, 30, 60, 90, 0}},
                    rows_case{"twenty_four_bits_even_width_rows_in_order", 24, 2, 2,
                              {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}}, {0, 1, 2, 3},
                              {1, 4, 2, 5, 3, 6, 7, 10, 8, 11, 9, 12}}),
    [](const auto& info) { return info.param.name; });
// clang-format on

TEST(Writer, EightBitIndexIsTheLowByteUpTo255) {
    // Each colour has a red of its own, so colour i can only be found at index i.
    std::vector<pixel> colours;
    for (pixval i = 0; i < 256; ++i)
        colours.push_back({i, 0, 0});
    const std::string file =
        write_image(indexed_image(3, 1, 255, colours, {255, 128, 0}), colours, 8, 256);
    // Three index bytes and one of padding, since the width is odd.
    EXPECT_EQ(slice(file, 799, std::string::npos), (bytes{0xFF, 0x80, 0x00, 0x00}));
}

// ---- the palette ----

TEST(Writer, PaletteHoldsTheScaledTablesRedThenGreenThenBlueAndZerosBeyondTheCount) {
    // At maxval 65535 the sample 32768 scales to 32768 * 255 / 65535 = 127.5, truncated to 127.
    // The third colour is black, so its entries stay 0 like the unused ones.
    const std::vector<pixel> colours{{65535, 32768, 0}, {0, 65535, 32768}, {0, 0, 0}};
    const std::string file =
        write_image(indexed_image(3, 2, 65535, colours, {0, 1, 2, 2, 1, 0}), colours, 8, 3);
    ASSERT_EQ(file.size(), 807u);
    bytes red(256, 0), green(256, 0), blue(256, 0);
    red[0] = 255;
    green[0] = 127;
    green[1] = 255;
    blue[1] = 127;
    EXPECT_EQ(slice(file, 31, 256), red);
    EXPECT_EQ(slice(file, 31 + 256, 256), green);
    EXPECT_EQ(slice(file, 31 + 512, 256), blue);
    // Two rows of three indices, each padded to four bytes.
    EXPECT_EQ(slice(file, 799, 8), (bytes{0, 1, 2, 0, 2, 1, 0, 0}));
}

// ---- scaling: s * 255 / maxval, truncated, in the planes and in the palette alike ----

struct scaling_case {
    pixval maxval, sample;
    // Truncated, not rounded: 65534 of 65535 gives 254.99 and so 254, and 4 of 1000 gives 1.02 and
    // so 1.
    unsigned char scaled;
};

// Both tests below run on every case, so the planes and the palette are held to the same numbers.
class Scaling : public testing::TestWithParam<scaling_case> {};

TEST_P(Scaling, AppliesToTwentyFourBitPlanes) {
    const scaling_case& c = GetParam();
    // One pixel checks three things: the sample in red, 0 in green, and maxval, which must become
    // 255, in blue.
    const pixel p{c.sample, 0, c.maxval};
    const std::string file = write_image(indexed_image(1, 1, c.maxval, {p}, {}), {}, 24, 257);
    // Each plane of this one-pixel row is a sample and a padding byte, hence six bytes.
    EXPECT_EQ(slice(file, 31, std::string::npos), (bytes{c.scaled, 0, 0, 0, 255, 0}));
}

TEST_P(Scaling, AppliesToThePalette) {
    const scaling_case& c = GetParam();
    // The grey first colour puts the sample into entry 0 of all three runs. The other two can
    // never equal it, as maxval is above 0, so the three indices stay distinct.
    const std::vector<pixel> colours{
        {c.sample, c.sample, c.sample}, {c.maxval, 0, 0}, {0, c.maxval, 0}};
    const std::string file =
        write_image(indexed_image(3, 1, c.maxval, colours, {0, 1, 2}), colours, 8, 3);
    ASSERT_EQ(file.size(), 31u + 768u + 4u);
    // Entry 0 of the red, green and blue runs lies at offsets 31, 287 and 543.
    for (std::size_t run = 0; run < 3; ++run)
        EXPECT_EQ(static_cast<unsigned char>(file[31 + run * 256]), c.scaled) << "run " << run;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Writer, Scaling,
                         testing::Values(scaling_case{15, 7, 119}, scaling_case{15, 15, 255},
                                         scaling_case{65535, 32768, 127},
                                         scaling_case{65535, 65534, 254},
                                         scaling_case{65535, 65535, 255}, scaling_case{3, 2, 170},
                                         scaling_case{255, 200, 200}, scaling_case{255, 0, 0},
                                         scaling_case{1, 1, 255}, scaling_case{1000, 4, 1},
                                         scaling_case{256, 255, 254}, scaling_case{256, 256, 255}),
                         [](const auto& info) {
                             // GoogleTest needs unique names of letters, digits and underscores,
                             // so no two cases may share both maxval and sample.
                             return "maxval_" + std::to_string(info.param.maxval) + "_sample_" +
                                    std::to_string(info.param.sample);
                         });
// clang-format on

} // namespace
