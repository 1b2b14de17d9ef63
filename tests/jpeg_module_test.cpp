// SPDX-License-Identifier: MIT
// The JPEG module's decoder on files made by libjpeg's compressor.
#include "captured_stdout.h"
#include "jpeg_encoding.h"
#include "module_decoding.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>

namespace {

using colour = std::array<std::uint8_t, 4>; // the samples of a pixel, as many as it has

// A width x height image of 8x8 blocks, block (bx, by) of colour block_colour(bx, by), with
// the first `components` samples of each colour.
template <typename Colour_of_block>
std::vector<std::uint8_t> block_samples(int blocks_across, int blocks_down, int components,
                                        Colour_of_block block_colour) {
    std::vector<std::uint8_t> samples;
    for (int y = 0; y < blocks_down * 8; ++y)
        for (int x = 0; x < blocks_across * 8; ++x) {
            const colour c = block_colour(x / 8, y / 8);
            samples.insert(samples.end(), c.begin(), c.begin() + components);
        }
    return samples;
}

void expect_near(const pixel& actual, const pixel& expected, pixval tolerance,
                 const std::string& where) {
    EXPECT_LE(std::abs(int(actual.r) - int(expected.r)), int(tolerance)) << where << actual;
    EXPECT_LE(std::abs(int(actual.g) - int(expected.g)), int(tolerance)) << where << actual;
    EXPECT_LE(std::abs(int(actual.b) - int(expected.b)), int(tolerance)) << where << actual;
}

TEST(JpegModule, QualityHundredGreyBlocksDecodeExactly) {
    const std::array<std::uint8_t, 4> greys = {0, 77, 200, 255};
    for (bool progressive : {false, true}) {
        const auto samples = block_samples(
            2, 2, 1, [&](int bx, int by) { return colour{greys[std::size_t(by * 2 + bx)]}; });
        jpeg_options options;
        options.colour = jpeg_colour::grey;
        options.progressive = progressive;
        const test_image image = decode_with_module(encode_jpeg(16, 16, samples, options));
        ASSERT_EQ(image.width, 16);
        ASSERT_EQ(image.height, 16);
        EXPECT_EQ(image.maxval, 255u);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const pixval grey = greys[std::size_t(y / 8 * 2 + x / 8)];
                ASSERT_EQ(image.at(x, y), (pixel{grey, grey, grey})) << x << "," << y;
            }
    }
}

// Each colour kind, stored sequentially, progressively and with arithmetic coding: two flat
// blocks whose shown colours are known.
TEST(JpegModule, ColourKindsShowTheirColours) {
    struct colour_case {
        const char* name;
        jpeg_colour kind;
        int components;
        colour first, second;
        pixel first_shown, second_shown;
    };
    // CMYK shown as browsers do: R = 255 (1 - C)(1 - K), inks as fractions of 255.
    const colour_case cases[] = {
        {"grey", jpeg_colour::grey, 1, {30}, {220}, {30, 30, 30}, {220, 220, 220}},
        {"rgb", jpeg_colour::rgb, 3, {200, 40, 90}, {10, 250, 128}, {200, 40, 90}, {10, 250, 128}},
        {"cmyk",
         jpeg_colour::cmyk,
         4,
         {255, 0, 0, 0},
         {51, 102, 0, 128},
         {0, 255, 255},
         {102, 76, 127}},
        {"cmyk without Adobe marker",
         jpeg_colour::cmyk_without_adobe_marker,
         4,
         {255, 0, 0, 0},
         {51, 102, 0, 128},
         {0, 255, 255},
         {102, 76, 127}},
        {"ycck", jpeg_colour::ycck, 4, {0, 255, 0, 0}, {0, 0, 0, 255}, {255, 0, 255}, {0, 0, 0}},
    };
    for (const colour_case& c : cases)
        for (int coding = 0; coding < 3; ++coding) {
            jpeg_options options;
            options.colour = c.kind;
            options.progressive = coding == 1;
            options.arithmetic = coding == 2;
            const auto samples = block_samples(
                2, 1, c.components, [&](int bx, int) { return bx == 0 ? c.first : c.second; });
            const test_image image = decode_with_module(encode_jpeg(16, 8, samples, options));
            ASSERT_EQ(image.width, 16);
            ASSERT_EQ(image.height, 8);
            const std::string where = std::string(c.name) + " coding " + std::to_string(coding);
            for (int y = 0; y < 8; ++y) {
                expect_near(image.at(y % 8, y), c.first_shown, 3, where);
                expect_near(image.at(8 + y % 8, y), c.second_shown, 3, where);
            }
        }
}

// A picture with fine detail and subsampled chroma decodes as libjpeg itself decodes it.
TEST(JpegModule, AgreesWithLibjpegOnSubsampledDetail) {
    const int width = 37, height = 29;
    std::vector<std::uint8_t> samples;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int k = 0; k < 3; ++k)
                samples.push_back(std::uint8_t((x * 7 + y * 13 + k * 50 + x * y) % 256));
    for (bool progressive : {false, true}) {
        jpeg_options options;
        options.quality = 75;
        options.full_chroma = false;
        options.progressive = progressive;
        const std::string jpeg = encode_jpeg(width, height, samples, options);
        const std::vector<std::uint8_t> expected = decode_with_libjpeg(jpeg);
        const test_image image = decode_with_module(jpeg);
        ASSERT_EQ(image.width, width);
        ASSERT_EQ(image.height, height);
        for (std::size_t k = 0; k < image.pixels.size(); ++k)
            ASSERT_EQ(image.pixels[k],
                      (pixel{expected[3 * k], expected[3 * k + 1], expected[3 * k + 2]}))
                << "pixel " << k;
    }
}

// A 2 x 3 grid of flat blocks A B / C D / E F, as each EXIF orientation shows it.
TEST(JpegModule, ExifOrientationTurnsTheImageAsShown) {
    const std::array<colour, 6> block_colours = {colour{255, 0, 0},   colour{0, 255, 0},
                                                 colour{0, 0, 255},   colour{255, 255, 0},
                                                 colour{0, 255, 255}, colour{255, 0, 255}};
    const auto samples = block_samples(
        2, 3, 3, [&](int bx, int by) { return block_colours[std::size_t(by * 2 + bx)]; });
    struct orientation_case {
        int orientation;
        const char* shown; // the rows of blocks, top first, separated by '/'
    };
    const orientation_case cases[] = {
        {1, "AB/CD/EF"}, {2, "BA/DC/FE"}, {3, "FE/DC/BA"}, {4, "EF/CD/AB"}, {5, "ACE/BDF"},
        {6, "ECA/FDB"},  {7, "FDB/ECA"},  {8, "BDF/ACE"},  {0, "AB/CD/EF"}, {9, "AB/CD/EF"},
    };
    for (const orientation_case& c : cases)
        for (bool big_endian : {false, true}) {
            jpeg_options options;
            // An XMP packet's APP1 first, as cameras and editors write it.
            options.app1_markers = {std::string("http://ns.adobe.com/xap/1.0/\0<x/>", 33),
                                    exif_with_orientation(c.orientation, big_endian)};
            const test_image image = decode_with_module(encode_jpeg(16, 24, samples, options));
            const std::string shown = c.shown;
            const int across =
                int(shown.find('/') == std::string::npos ? shown.size() : shown.find('/'));
            const int down = int((shown.size() + 1) / std::size_t(across + 1));
            const std::string where =
                "orientation " + std::to_string(c.orientation) + (big_endian ? " MM" : " II");
            ASSERT_EQ(image.width, across * 8) << where;
            ASSERT_EQ(image.height, down * 8) << where;
            for (int by = 0; by < down; ++by)
                for (int bx = 0; bx < across; ++bx) {
                    const colour expected = block_colours[std::size_t(
                        shown[std::size_t(by * (across + 1) + bx)] - 'A')];
                    expect_near(image.at(bx * 8 + 3, by * 8 + 4),
                                {expected[0], expected[1], expected[2]}, 3,
                                where + " block " + std::to_string(bx) + "," + std::to_string(by));
                }
        }
}

std::string small_photo(bool progressive) {
    std::vector<std::uint8_t> samples;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            for (int k = 0; k < 3; ++k)
                samples.push_back(std::uint8_t((x * 11 + y * 5) * (k + 1)));
    jpeg_options options;
    options.quality = 90;
    options.progressive = progressive;
    return encode_jpeg(24, 24, samples, options);
}

TEST(JpegModule, EveryCutFileIsRefused) {
    for (bool progressive : {false, true}) {
        const std::string whole = small_photo(progressive);
        ASSERT_NO_THROW(decode_with_module(whole));
        for (std::size_t length = 0; length < whole.size(); length += length < 40 ? 1 : 7)
            EXPECT_THROW(decode_with_module(whole.substr(0, length)), tollax::input_error)
                << "cut to " << length << " of " << whole.size() << " bytes";
    }
}

// Whatever byte is damaged, the decoder refuses the file or decodes an image of its size.
TEST(JpegModule, CorruptBytesAreRefusedOrDecodedSafely) {
    const std::string whole = small_photo(true);
    int refused = 0;
    for (std::size_t at = 0; at < whole.size(); ++at) {
        for (unsigned char replacement : {0x00, 0xff, 0x5a}) {
            std::string damaged = whole;
            damaged[at] = char(replacement);
            refused += refused_or_decoded_safely(damaged);
        }
    }
    EXPECT_GT(refused, 0);
}

TEST(JpegModule, DamagedEntropyDataAndUnsupportedPrecisionAreRefused) {
    const std::string whole = small_photo(false);
    // An end-of-image marker in the middle of the scan.
    const std::size_t scan = whole.find("\xff\xda");
    ASSERT_NE(scan, std::string::npos);
    std::string ended = whole;
    ended.replace(scan + 20, 2, "\xff\xd9");
    EXPECT_THROW(decode_with_module(ended), tollax::input_error);
    // 12-bit samples in the frame header.
    const std::size_t frame = whole.find("\xff\xc0");
    ASSERT_NE(frame, std::string::npos);
    std::string twelve_bit = whole;
    twelve_bit[frame + 4] = 12;
    try {
        decode_with_module(twelve_bit);
        ADD_FAILURE() << "a 12-bit frame was decoded";
    } catch (const tollax::input_error& error) {
        EXPECT_NE(std::string(error.what()).find("precision"), std::string::npos) << error.what();
    }
}

// A tiny file whose frame claims 65500 x 65500 pixels: the header says so at once, without
// decoding, so that the library can refuse it before allocating anything.
TEST(JpegModule, BombHeaderIsReportedBeforeDecoding) {
    std::string bomb = small_photo(false);
    const std::size_t frame = bomb.find("\xff\xc0");
    ASSERT_NE(frame, std::string::npos);
    bomb.replace(frame + 5, 4, "\xff\xdc\xff\xdc");
    const auto* bytes = reinterpret_cast<const unsigned char*>(bomb.data());
    std::unique_ptr<tollax::codec::decoder> decoder(tollax_open_decoder(bytes, bomb.size()));
    EXPECT_EQ(decoder->header().width, 65500);
    EXPECT_EQ(decoder->header().height, 65500);
}

// Bytes between two markers draw a warning from libjpeg that loses nothing: the image decodes
// as without them. Neither that warning nor a failure writes anything to standard error.
TEST(JpegModule, WarningsThatLoseNothingAndFailuresAreSilent) {
    const std::string whole = small_photo(false);
    const std::size_t scan = whole.find("\xff\xda");
    ASSERT_NE(scan, std::string::npos);
    std::string padded = whole;
    padded.insert(scan, "abc");
    const std::string written = captured_stderr([&] {
        const test_image expected = decode_with_module(whole);
        const test_image decoded = decode_with_module(padded);
        EXPECT_EQ(decoded.pixels, expected.pixels);
        EXPECT_THROW(decode_with_module(whole.substr(0, whole.size() / 2)), tollax::input_error);
    });
    EXPECT_EQ(written, "");
}

TEST(JpegModule, NotAJpegIsRefused) {
    EXPECT_THROW(decode_with_module("P6\n1 1\n255\nabc"), tollax::input_error);
    EXPECT_THROW(decode_with_module(""), tollax::input_error);
}

} // namespace
