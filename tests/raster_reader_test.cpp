// SPDX-License-Identifier: MIT
// The library's raster decoder and reader on rasters made byte by byte here: the rows they
// give, and the one message for each malformed raster, the same whether the raster is read
// from a stream or given to the decoder in pieces of any size.
#include "decoded_raster.h"
#include "image_expectation.h"
#include "raster_header.h"

#include <tollax/tollax.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

// Puts rasters together from raster_header, a palette where the depth is 8, and literal rows, then
// checks what tollax makes of them. They go through decode_raster, through a raster_decoder driven
// by hand, and through tollax's reading of images from memory. feed_in_pieces follows the
// decoder's protocol: ask next_size, hand that many bytes to take, fetch the row, and call
// fail_short when the bytes run out early. The tables of good, malformed and cut rasters are run
// both ways and must give the same rows or the same message. The later tests cover the forms of a
// row, size limits, failed reads and several rasters in one input.
std::string bilevel_header(int width, int height) {
    return raster_header({.width = width, .height = height, .bits_per_pixel = 1});
}
// The depth is left at raster_fields' default of 24.
std::string true_colour_header(int width, int height) {
    return raster_header({.width = width, .height = height});
}

// Red, green and blue runs: colour 0 red, 1 green, 2 blue; the rest 0x77, which must never
// appear (no pixel names those entries).
std::string rgb_palette() {
    // The palette is three runs of 256 bytes, the reds, the greens and the blues, so entry k has
    // its components at k, 256 + k and 512 + k. Green, entry 1, is 00 at 1, FF at 257 and 00 at
    // 513. With a colour count of 256 an index such as FF does reach the filler and reads 77 77
    // 77.
    std::string runs(768, '\x77');
    for (int colour = 0; colour < 3; ++colour)
        for (int component = 0; component < 3; ++component)
            runs[std::size_t(component * 256 + colour)] = colour == component ? '\xFF' : '\0';
    return runs;
}
// The palette has its full 768 bytes whatever the colour count, which goes into the header alone.
// Pixel data therefore starts at byte 31 + 768 = 799, the base of the offsets in the palette
// messages below.
std::string palette_header(int width, int height, int colour_count) {
    return raster_header({.width = width,
                          .height = height,
                          .bits_per_pixel = 8,
                          .colour_count = colour_count}) +
           rgb_palette();
}

// What the decoder gave for a raster that arrives in pieces of piece_size bytes, as a
// download does: the rows as decode_raster gives them, or the message that ended it.
struct fed_outcome {
    // Rows fetched before a failure stay here.
    std::string rows;
    // Empty when the raster was decoded to its end.
    std::string error;
    // The offset that the error carries, without a value when there was no error or the error had
    // none.
    std::optional<std::uint64_t> offset;
};

// piece_size must be at least 1, or the loop over the raster would not advance.
fed_outcome feed_in_pieces(const std::string& raster, std::size_t piece_size) {
    // "fed" is the name of the input that errors must carry as their subject; the catch below
    // checks it.
    tollax::raster_decoder decoder({}, 0, "fed");
    fed_outcome outcome;
    // Bytes that have arrived and that no step has taken yet.
    std::vector<unsigned char> buffered;
    // The header is asked about first, as the height to compare with comes from it. With height 0
    // this holds as soon as the header is taken, without a single row.
    auto done = [&] {
        return decoder.header_taken() && decoder.rows_taken() == decoder.header().height;
    };
    // Takes every step the buffered bytes complete.
    auto take_steps = [&] {
        // One piece may complete several steps, hence a loop. The done() test is what ends it
        // after the last row: next_size is 0 then, and the size comparison alone would hold for
        // good.
        while (!done() && buffered.size() >= decoder.next_size()) {
            // Kept before take, which moves the decoder to its next step and so changes next_size.
            const std::size_t size = decoder.next_size();
            decoder.take(buffered.data());
            buffered.erase(buffered.begin(), buffered.begin() + std::ptrdiff_t(size));
            // After the header or the palette there is no row to fetch yet. Once the first row is
            // taken, each further step is a row.
            if (!decoder.header_taken() || decoder.rows_taken() == 0) continue;
            const auto width = std::size_t(decoder.header().width);
            const bool bilevel = decoder.header().bits_per_pixel == 1;
            // The size of a row as PNM stores it, without the raster's padding: 10 pixels take (10
            // + 7) / 8 = 2 bytes at 1 bit per pixel, and 30 as RGB.
            std::string row(bilevel ? (width + 7) / 8 : 3 * width, '\0');
            auto* bytes = reinterpret_cast<unsigned char*>(row.data());
            if (bilevel)
                decoder.bit_row(bytes);
            else
                decoder.rgb_row(bytes);
            outcome.rows += row;
        }
    };
    // Both take and fail_short report a bad raster by throwing input_error, so one handler serves
    // malformed and cut rasters.
    try {
        for (std::size_t at = 0; at < raster.size(); at += piece_size) {
            const std::string piece = raster.substr(at, piece_size);
            buffered.insert(buffered.end(), piece.begin(), piece.end());
            take_steps();
        }
        take_steps();
        // What is left in the buffer is less than the next step needs. It is handed over so that
        // the message can count it: 20 bytes of a header give "the header ends after 20 of its 31
        // bytes".
        if (!done()) decoder.fail_short(buffered.data(), buffered.size());
    } catch (const tollax::input_error& e) {
        EXPECT_STREQ(e.subject(), "fed");
        outcome.error = e.what();
        outcome.offset = e.offset();
    }
    return outcome;
}

// The piece sizes a raster is fed in: every size from 1 byte to the whole raster.
std::vector<std::size_t> piece_sizes(const std::string& raster) {
    std::vector<std::size_t> sizes;
    // An empty raster still gets the size 1, so that its case is fed to the decoder too. The work
    // grows quickly with the length: an 807-byte raster is decoded 807 times, once for each size.
    for (std::size_t size = 1; size <= std::max<std::size_t>(raster.size(), 1); ++size)
        sizes.push_back(size);
    return sizes;
}

struct decoding_case {
    const char* name;
    std::string raster;
    int bits_per_pixel;
    // Packed bits with 1 for black at 1 bit per pixel, otherwise three bytes for each pixel, in
    // both cases without the row padding.
    std::string rows;
};

// GoogleTest prints a failing case's parameter with this, giving the name in place of the bytes of
// the struct.
std::ostream& operator<<(std::ostream& out, const decoding_case& c) {
    return out << c.name;
}

class Decoding : public testing::TestWithParam<decoding_case> {};

// In the width 10 case the row AA FF keeps its first ten bits and becomes AA C0. In the 2 x 2 true
// colour case the row's planes 01 02, 03 04 and 05 06 become the pixels 01 03 05 and 02 04 06.
TEST_P(Decoding, GivesTheRows) {
    const decoding_case& c = GetParam();
    const decoded_raster decoded = decode_raster(c.raster);
    EXPECT_EQ(decoded.bits_per_pixel, c.bits_per_pixel);
    EXPECT_EQ(decoded.pnm_rows, c.rows);
    // The pieces end inside the header, the palette and the rows at one size or another, and the
    // rows must not change for it.
    for (std::size_t size : piece_sizes(c.raster)) {
        const fed_outcome fed = feed_in_pieces(c.raster, size);
        EXPECT_EQ(fed.error, "") << "in pieces of " << size;
        EXPECT_EQ(fed.rows, c.rows) << "in pieces of " << size;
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
    // The whole message, its byte offset included.
    std::string message;
};

std::ostream& operator<<(std::ostream& out, const malformed_case& c) {
    return out << c.name;
}

// The message of the reader's input_error, or "no error"; its offset must be the one the
// message names.
std::string first_error(const std::string& raster) {
    // A raster that decodes without complaint falls through to the "no error" below, so the
    // caller's comparison then shows the message that was missed.
    try {
        decode_raster(raster);
    } catch (const tollax::input_error& e) {
        const std::string what = e.what();
        EXPECT_TRUE(e.offset().has_value()) << what;
        // EXPECT_TRUE lets the test go on after a failure, so the offset is tested again before it
        // is dereferenced.
        if (e.offset()) {
            EXPECT_TRUE(what.ends_with(" at byte offset " + std::to_string(*e.offset())));
        }
        return what;
    }
    return "no error";
}

class Malformed : public testing::TestWithParam<malformed_case> {};

// The offset is that of the faulty field or byte. For the index beyond the count, the rows start
// at 799 and take 4 bytes each, so row 2, column 2 is at 799 + 4 + 1 = 804. For data that ends
// early it is the raster's length.
TEST_P(Malformed, SaysWhatAndWhere) {
    const malformed_case& c = GetParam();
    EXPECT_EQ(first_error(c.raster), c.message) << "read from a stream";
    // Offsets must count from the start of the raster and not of the piece, or the message would
    // vary with the size.
    for (std::size_t size : piece_sizes(c.raster))
        EXPECT_EQ(feed_in_pieces(c.raster, size).error, c.message) << "in pieces of " << size;
}

// A header and palette for 3 x 2 pixels and 3 colours, to which the cases add rows of 4 bytes:
// three indices and one of padding.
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

// A raster cut after each of its bytes: the message names the part that ends, how much of it
// is there, and the offset of the cut.
struct cut_case {
    const char* name;
    std::string raster;
    // The bytes a row takes in the raster, padding included: 17 bits need 3 bytes, padded to 4; 3
    // indices are padded to 4; 3 true colour pixels take three planes of 4, which is 12.
    std::size_t row_size;
};

std::ostream& operator<<(std::ostream& out, const cut_case& c) {
    return out << c.name;
}

// What the layout says of a cut after `at` bytes of a raster whose rows start at first_row.
std::string expected_cut_message(std::size_t at, std::size_t first_row, std::size_t row_size,
                                 int height) {
    // The offset is the cut itself, the first byte that is not there.
    const std::string where = " at byte offset " + std::to_string(at);
    if (at < 31) return "the header ends after " + std::to_string(at) + " of its 31 bytes" + where;
    // Without a palette first_row is 31, so this branch is not taken and the rows follow the
    // header at once.
    if (at < first_row)
        return "the palette ends after " + std::to_string(at - 31) + " of its 768 bytes" + where;
    // With rows of 4 bytes from 799, a cut at 804 is 5 bytes in: 5 / 4 = 1 makes it row 2, after 5
    // % 4 = 1 byte. A cut right at the end of a row, such as 803, counts as 0 bytes of the next
    // row.
    const std::size_t row = (at - first_row) / row_size;
    return "the pixel data ends in row " + std::to_string(row + 1) + " of " +
           std::to_string(height) + ", after " + std::to_string((at - first_row) % row_size) +
           " of its " + std::to_string(row_size) + " bytes" + where;
}

class Cut : public testing::TestWithParam<cut_case> {};

TEST_P(Cut, SaysWhereTheRasterEnds) {
    const cut_case& c = GetParam();
    const int height = 3;
    // Found by counting back from the end, so the raster must stop at its last row. The palette
    // case has 31 + 768 + 12 = 811 bytes, and 811 - 3 * 4 = 799.
    const std::size_t first_row = c.raster.size() - height * c.row_size;
    // Shows that the uncut raster is well formed and has the height assumed above, before its cuts
    // are judged.
    ASSERT_EQ(decode_raster(c.raster).height, height);
    // Length 0 is included and the full length is not, as that is no cut.
    for (std::size_t at = 0; at < c.raster.size(); ++at) {
        const std::string cut = c.raster.substr(0, at);
        const std::string expected = expected_cut_message(at, first_row, c.row_size, height);
        EXPECT_EQ(first_error(cut), expected);
        // 31, 768 and the row sizes are no multiples of 7, so pieces run across the borders
        // between the parts.
        const fed_outcome fed = feed_in_pieces(cut, 7);
        EXPECT_EQ(fed.error, expected);
        EXPECT_EQ(fed.offset, at);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(RasterDecoder, Cut, testing::Values(
    cut_case{"bilevel", bilevel_header(17, 3) + std::string(12, '\x5A'), 4},
    cut_case{"palette", palette_header(3, 3, 3) + std::string(12, '\x01'), 4},
    cut_case{"true_colour", true_colour_header(3, 3) + std::string(36, '\x42'), 12}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// The current row in each of its forms, from a raster given whole to the decoder.
TEST(RasterDecoder, GivesTheRowAsRgbBitsOrIndices) {
    {
        // A5 FF is 10100101 11111111. The width takes the first ten bits, 1010010111, and the
        // remaining six 1 bits must not show in any form of the row.
        const std::string raster = bilevel_header(10, 1) + "\xA5\xFF"s;
        tollax::raster_decoder decoder;
        decoder.take(reinterpret_cast<const unsigned char*>(raster.data()));
        ASSERT_TRUE(decoder.header_taken());
        // Ten pixels fill 2 bytes, an even count, so the row has no padding byte.
        EXPECT_EQ(decoder.next_size(), 2u);
        decoder.take(reinterpret_cast<const unsigned char*>(raster.data()) + 31);
        // 0 tells the caller that there is nothing more to take.
        EXPECT_EQ(decoder.next_size(), 0u);
        // Filled with '?' so that a byte the decoder leaves unwritten shows in the comparison.
        std::string rgb(30, '?');
        decoder.rgb_row(reinterpret_cast<unsigned char*>(rgb.data()));
        const std::string black(3, '\0'), white(3, '\xFF');
        // A 1 bit is black and a 0 bit white, so 1010010111 starts black, white, black.
        EXPECT_EQ(rgb,
                  black + white + black + white + white + black + white + black + black + black);
        std::string bits(2, '?');
        // The same row again in another form: fetching it as RGB has not used it up.
        decoder.bit_row(reinterpret_cast<unsigned char*>(bits.data()));
        // The second byte keeps its top two bits only: FF becomes C0.
        EXPECT_EQ(bits, "\xA5\xC0");
    }
    {
        std::string palette = rgb_palette();
        // Entry 255 is the last of each run of 256. Three different components show that each is
        // looked up in its own run.
        palette[255] = '\x10';
        palette[511] = '\x20';
        palette[767] = '\x30';
        const std::string raster =
            raster_header({.width = 3, .height = 1, .bits_per_pixel = 8, .colour_count = 256}) +
            palette + "\x02\xFF\x00\x00"s;
        tollax::raster_decoder decoder;
        const auto* bytes = reinterpret_cast<const unsigned char*>(raster.data());
        // Takes the 31-byte header, the 768-byte palette and the 4-byte row in turn, `at` being
        // the offset of the next step, until next_size gives 0.
        for (std::size_t at = 0; decoder.next_size() != 0;) {
            const std::size_t size = decoder.next_size();
            decoder.take(bytes + at);
            at += size;
        }
        EXPECT_EQ(decoder.header().colour_count, 256);
        EXPECT_EQ(decoder.rows_taken(), 1);
        // The parentheses keep the preprocessor from splitting the macro's arguments at the commas
        // inside the braces.
        EXPECT_EQ(decoder.palette_colour(255), (std::array<unsigned char, 3>{0x10, 0x20, 0x30}));
        std::string indices(3, '?');
        decoder.index_row(reinterpret_cast<unsigned char*>(indices.data()));
        // Three indices for three pixels; the fourth byte of the row is padding and is left out.
        EXPECT_EQ(indices, "\x02\xFF\x00"s);
        std::string rgb(9, '?');
        decoder.rgb_row(reinterpret_cast<unsigned char*>(rgb.data()));
        // Index 2 is blue, FF the entry 10 20 30 set above, and 0 red.
        EXPECT_EQ(rgb, "\x00\x00\xFF\x10\x20\x30\xFF\x00\x00"s);
    }
}

struct limit_case {
    const char* name;
    tollax::size_limit limit;
    // What the caller means to keep for each pixel, multiplied by the pixel count for the memory
    // check. With 0 the need is 0 bytes, which passes even where max_memory is 0.
    std::size_t bytes_per_pixel;
    std::string message; // empty: the header is taken
};

std::ostream& operator<<(std::ostream& out, const limit_case& c) {
    return out << c.name;
}

class SizeLimit : public testing::TestWithParam<limit_case> {};

// A raster of 1000 x 500 pixels, 1.4 MiB at 3 bytes a pixel, 5.7 MiB at 12.
TEST_P(SizeLimit, IsCheckedAtTheHeader) {
    // The image needs 1000 * 500 * 3 = 1500000 bytes as RGB, and the case with exactly that limit
    // is accepted: the limit itself is still allowed.
    const limit_case& c = GetParam();
    const std::string header = true_colour_header(1000, 500);
    tollax::raster_decoder decoder(c.limit, c.bytes_per_pixel, "limited");
    try {
        // Only the header is handed over, so a refusal comes before any row is asked for.
        decoder.take(reinterpret_cast<const unsigned char*>(header.data()));
        // Reached when nothing was thrown, so it fails for a case that expects a message.
        EXPECT_EQ(c.message, "") << "taken";
        EXPECT_TRUE(decoder.header_taken());
    } catch (const tollax::input_error& e) {
        EXPECT_EQ(e.what(), c.message);
        EXPECT_STREQ(e.subject(), "limited");
        // A refusal for size is about the whole image, so it carries no offset, unlike the message
        // for a malformed raster.
        EXPECT_FALSE(e.offset());
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(RasterDecoder, SizeLimit, testing::Values(
    limit_case{"rgb_within", {.max_memory = 1500000}, 3, ""},
    limit_case{"rgb_beyond", {.max_memory = 1400000}, 3,
        "the image is 1000 x 500 pixels, which need 1.4 MiB of memory: more than the 1.3 MiB "
        "this reading may take"},
    limit_case{"grid_beyond", {.max_memory = 5000000}, sizeof(pixel),
        "the image is 1000 x 500 pixels, which need 5.7 MiB of memory: more than the 4.8 MiB "
        "this reading may take"},
    limit_case{"no_image_kept", {.max_memory = 0}, 0, ""},
    limit_case{"too_wide", {.max_width = 999}, 0,
        "the image is 1000 x 500 pixels: this program accepts at most 999 x 2147483647 pixels"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(RasterReader, ReportsAFailedRead) {
    // A directory opens as a stream, whose reads fail.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> directory(std::fopen(".", "rb"), std::fclose);
    // Asserted, so that a system where fopen refuses a directory ends the test here and no null
    // stream reaches the reader.
    ASSERT_NE(directory, nullptr);
    try {
        // The constructor already reads from the stream, so the failure comes from here and not
        // from a later call.
        tollax::raster_reader reader(directory.get(), {}, 0, "a directory");
        ADD_FAILURE() << "read a directory";
    } catch (const tollax::input_error& e) {
        // The second half is the system's own text for the error, so the cause of the failed read
        // is passed on.
        EXPECT_STREQ(e.what(), "cannot read: Is a directory");
        EXPECT_STREQ(e.subject(), "a directory");
    }
}

// tollax's image reading takes a raster as it takes the other formats: a 1-bit black is the
// sample 0 and a 0-bit 1, with maxval 1; colours of 8 and 24 bits have maxval 255.
TEST(ImageReading, ReadsARaster) {
    const pixel red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255};
    const struct {
        const char* name;
        // In the palette case the padding bytes 07 and 09 are not below the colour count of 3.
        // They must be skipped and not refused as bad indices.
        std::string raster;
        test_image expected;
    } cases[] = {
        {"bilevel",
         bilevel_header(10, 2) + "\xA5\xFF\x01\x3F"s,
         {10, 2, 1,
          [] {
              // Written as bits to be compared with the raster by eye: A5 FF cut to ten bits is
              // 1010010111, and 01 3F is 0000000100.
              std::vector<pixel> pixels;
              for (const char* bits : {"1010010111", "0000000100"})
                  for (const char* bit = bits; *bit != '\0'; ++bit)
                      pixels.push_back(*bit == '1' ? pixel{0, 0, 0} : pixel{1, 1, 1});
              return pixels;
          }()}},
        {"palette",
         palette_header(3, 2, 3) + "\x00\x01\x02\x07\x02\x02\x00\x09"s,
         {3, 2, 255, {red, green, blue, blue, blue, red}}},
        {"true_colour",
         true_colour_header(2, 1) + "\x01\x02\x03\x04\x05\x06"s,
         {2, 1, 255, {{1, 3, 5}, {2, 4, 6}}}},
        {"empty", true_colour_header(0, 7), {0, 7, 255, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_image(tollax::read_image(c.raster.data(), c.raster.size()), c.expected);
    }
}

// Rasters one after the other, white space between them as between PNM images: each is read
// as far as it goes.
TEST(ImageReading, ReadsRastersOneAfterTheOther) {
    // One pixel takes 6 bytes, each component being followed by a padding byte: 0A, 14 and 1E are
    // 10, 20 and 30.
    const std::string first = true_colour_header(1, 1) + "\x0A\x00\x14\x00\x1E\x00"s;
    // 40 is 01000000, of which three bits count: white, black, white, or the samples 1, 0, 1.
    const std::string second = bilevel_header(3, 1) + "\x40\x00"s;
    const std::string input = first + "\n " + second;
    // A view into `input`, which must outlive it. read_next_image moves its start past what it has
    // read.
    std::span<const unsigned char> bytes(reinterpret_cast<const unsigned char*>(input.data()),
                                         input.size());
    const auto one = tollax::read_next_image(bytes);
    ASSERT_TRUE(one);
    expect_image(*one, {1, 1, 255, {{10, 20, 30}}});
    // The reading stops right after the first raster's last row. The line feed and the space are
    // still there, for the next call to skip.
    EXPECT_EQ(bytes.size(), second.size() + 2);
    const auto two = tollax::read_next_image(bytes);
    ASSERT_TRUE(two);
    expect_image(*two, {3, 1, 1, {{1, 1, 1}, {0, 0, 0}, {1, 1, 1}}});
    EXPECT_TRUE(bytes.empty());
    // At the end of the input the result is empty and nothing is thrown, which is how a loop over
    // images can tell that it is finished.
    EXPECT_FALSE(tollax::read_next_image(bytes));
}

// The decoder's failures name the input and count their offsets from the reading's start;
// the size limits apply at the header.
TEST(ImageReading, ReportsARasterAsTheOtherFormats) {
    const struct {
        const char* name;
        // White space before a raster is skipped but counted. Two spaces and 100 bytes of raster
        // end at 102, with 100 - 31 = 69 bytes of palette; after one line feed the bad index is at
        // 1 + 799 + 1 = 801.
        std::string input;
        // Memory is counted at 12 bytes a pixel here: 1000 x 1000 pixels need 12000000 bytes, or
        // 11.4 MiB. The limited cases are headers without rows, so the limit must be reported
        // before the lack of data.
        tollax::size_limit limit;
        std::string message;
    } cases[] = {
        {"short_after_space",
         "  " + palette_header(3, 2, 3).substr(0, 100),
         {},
         "the palette ends after 69 of its 768 bytes at byte offset 102"},
        {"bad_index",
         "\n" + palette_header(3, 1, 3) + "\x00\x05\x00\x00"s,
         {},
         "colour index 5 in row 1, column 2 is not below the colour count 3 at byte offset 801"},
        {"bad_kind",
         raster_header({.width = 1, .height = 1, .kind = 0x20}),
         {},
         "the kind is 0x20, expected 0x29 at 24 bits per pixel at byte offset 25"},
        {"too_large",
         bilevel_header(300, 2),
         {.max_width = 255, .max_height = 255},
         "the image is 300 x 2 pixels: this program accepts at most 255 x 255 pixels"},
        {"beyond_memory",
         true_colour_header(1000, 1000),
         {.max_memory = 1000000},
         "the image is 1000 x 1000 pixels, which need 11.4 MiB of memory: more than the "
         "976.6 KiB this reading may take"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            tollax::read_image(c.input.data(), c.input.size(), c.limit);
            ADD_FAILURE() << "no error";
        } catch (const tollax::input_error& e) {
            EXPECT_EQ(e.what(), c.message);
            // The caller gives no name for the input, so the errors carry this one.
            EXPECT_STREQ(e.subject(), "memory");
        }
    }
}

} // namespace
