// SPDX-License-Identifier: MIT
// The library's raster encoder: for the same pixels its bytes are ileafconv's, whether it is
// given an image or a host's pixel rows, with or without a colour reduction; what it refuses it
// refuses before writing a byte.
#include "child_process.h"
#include "test_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <numeric>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace {

// What ileafconv writes for the PNM file with these options.
std::string ileafconv_raster(const std::string& pnm, std::vector<std::string> options = {}) {
    options.insert(options.begin(), {child::program(), "-q"});
    const child::result run = child::run(options, {.piped_input = pnm});
    EXPECT_TRUE(run.exited_with(0)) << run.describe() << ": " << run.err;
    return run.out;
}

// The ileafconv options of a reduction.
std::vector<std::string> options_of(const std::optional<tollax::colour_reduction>& reduction) {
    if (!reduction) return {};
    std::vector<std::string> options{"--colors", std::to_string(reduction->max_colours)};
    if (!reduction->dither) options.push_back("--no-dither");
    return options;
}

template <class Pixels>
std::string encoded(const Pixels& pixels,
                    const std::optional<tollax::colour_reduction>& reduction = std::nullopt) {
    std::string raster;
    tollax::encode_raster(
        pixels,
        [&](const unsigned char* bytes, std::size_t size) { raster.append(bytes, bytes + size); },
        reduction);
    return raster;
}

// A bijection of 0 .. base - 1 that spreads neighbours apart.
pixval spread(pixval digit, pixval base) {
    pixval step = base * 5 / 8 | 1;
    while (std::gcd(step, base) != 1)
        ++step;
    return pixval(std::uint64_t(digit) * step % base);
}

// width x height pixels of `colours` distinct colours of maxval (at most (maxval + 1)^3 of
// them): pixel i has colour i mod colours, whose samples are its digits in base maxval + 1.
test_image image_of_colours(int width, int height, pixval maxval, int colours) {
    test_image image{width, height, maxval, {}};
    const pixval base = maxval + 1;
    for (int i = 0; i < width * height; ++i) {
        const pixval c = pixval(i % colours);
        image.pixels.push_back({spread(c % base, base), spread(c / base % base, base),
                                spread(c / base / base % base, base)});
    }
    return image;
}

tollax::image library_image(const test_image& image) {
    return {grid_of(image), image.width, image.height, image.maxval};
}

struct image_case {
    const char* name;
    int width;
    int height;
    pixval maxval;
    int colours;
    std::optional<tollax::colour_reduction> reduction;
};

const image_case image_cases[] = {
    {"one_colour_width_1", 1, 3, 255, 1, {}},
    {"two_colours_width_7", 7, 3, 255, 2, {}},
    {"two_colours_width_17_maxval_1", 17, 2, 1, 2, {}},
    {"three_colours_width_8", 8, 2, 255, 3, {}},
    {"eight_colours_width_9_maxval_1", 9, 3, 1, 8, {}},
    {"256_colours_width_16", 16, 16, 255, 256, {}},
    {"256_colours_width_17_maxval_65535", 17, 16, 65535, 256, {}},
    {"257_colours_width_9_maxval_15", 9, 30, 15, 257, {}},
    {"257_colours_width_17_maxval_65535", 17, 16, 65535, 257, {}},
    {"height_0", 9, 0, 255, 1, {}},
    {"width_0", 0, 4, 255, 1, {}},
    {"reduced_to_16_dithered", 17, 16, 255, 257, tollax::colour_reduction{16, true}},
    {"reduced_to_2_undithered", 9, 30, 65535, 257, tollax::colour_reduction{2, false}},
    {"reduced_image_of_few_colours", 7, 3, 15, 3, tollax::colour_reduction{4, true}},
};

void PrintTo(const image_case& c, std::ostream* out) {
    *out << c.name;
}

class ImageEncoding : public testing::TestWithParam<image_case> {};

TEST_P(ImageEncoding, WritesIleafconvsBytesToASinkAndToAStream) {
    const image_case& c = GetParam();
    const test_image image = image_of_colours(c.width, c.height, c.maxval, c.colours);
    const std::string expected =
        ileafconv_raster(encode_pnm(image, pnm_encoding::raw_ppm), options_of(c.reduction));
    const tollax::image picture = library_image(image);
    EXPECT_EQ(encoded(picture, c.reduction), expected);

    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    tollax::encode_raster(picture, stream, c.reduction);
    std::string written(std::size_t(std::ftell(stream)), '\0');
    std::rewind(stream);
    EXPECT_EQ(std::fread(written.data(), 1, written.size(), stream), written.size());
    std::fclose(stream);
    EXPECT_EQ(written, expected);
}

INSTANTIATE_TEST_SUITE_P(Images, ImageEncoding, testing::ValuesIn(image_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A host's pixels: `channels` samples of `bits` bits each (the last one alpha at 2 and 4
// channels), as rows of `stride` bytes whose bytes beyond the pixels are junk.
struct host_pixels {
    int width;
    int height;
    int channels;
    int bits;
    std::vector<std::uint16_t> samples; // row after row
};

std::vector<unsigned char> rows_of(const host_pixels& p, std::size_t stride) {
    std::vector<unsigned char> rows(stride * std::size_t(p.height), 0xA5);
    const std::size_t row_samples = std::size_t(p.width * p.channels);
    for (std::size_t i = 0; i < p.samples.size(); ++i) {
        unsigned char* at = rows.data() + i / row_samples * stride;
        if (p.bits == 8)
            at[i % row_samples] = static_cast<unsigned char>(p.samples[i]);
        else
            std::memcpy(at + 2 * (i % row_samples), &p.samples[i], 2); // the machine's order
    }
    return rows;
}

// The same samples as a PAM, which ileafconv reads with alpha composited as a PNG's.
std::string pam_of(const host_pixels& p) {
    static const char* const types[] = {"GRAYSCALE", "GRAYSCALE_ALPHA", "RGB", "RGB_ALPHA"};
    std::string pam = "P7\nWIDTH " + std::to_string(p.width) + "\nHEIGHT " +
                      std::to_string(p.height) + "\nDEPTH " + std::to_string(p.channels) +
                      "\nMAXVAL " + (p.bits == 8 ? "255" : "65535") + "\nTUPLTYPE " +
                      types[p.channels - 1] + "\nENDHDR\n";
    for (const std::uint16_t s : p.samples) {
        if (p.bits == 16) pam += char(s >> 8);
        pam += char(s & 0xFF);
    }
    return pam;
}

// Samples of `colours` colours, pixel i of colour i mod colours; alpha, where there is one,
// opaque, transparent or in between.
host_pixels host_pixels_of(int width, int height, int channels, int bits, int colours) {
    host_pixels p{width, height, channels, bits, {}};
    const pixval maxval = bits == 8 ? 255 : 65535;
    const bool alpha = channels == 2 || channels == 4;
    for (int i = 0; i < width * height; ++i) {
        const pixval c = pixval(i % colours);
        // Red alone tells colours apart up to 256, blue beyond.
        const pixval bytes[3] = {c % 256, (c * 7 + 50) % 256, c / 256 * 100 + 13};
        const int colour_channels = channels - (alpha ? 1 : 0);
        for (int k = 0; k < colour_channels; ++k) {
            const pixval s = spread(bytes[k], 256);
            // At 16 bits, low bits that the scaling to 8 bits takes into account.
            p.samples.push_back(std::uint16_t(bits == 8 ? s : s * 257 ^ c % 5));
        }
        if (alpha) {
            const pixval alphas[] = {maxval, 0, maxval / 3, maxval - 1};
            p.samples.push_back(std::uint16_t(alphas[c % 4]));
        }
    }
    return p;
}

struct rows_case {
    const char* name;
    int channels;
    int bits;
    int colours;
    std::size_t extra_stride; // bytes beyond a row's pixels
    tollax::background_colour background;
    std::optional<tollax::colour_reduction> reduction;
};

constexpr tollax::background_colour white{};
constexpr tollax::background_colour teal{0, 128, 128};

const rows_case rows_cases[] = {
    {"grey_8", 1, 8, 2, 0, white, {}},
    {"grey_16_wide_stride", 1, 16, 40, 6, white, {}},
    {"grey_alpha_8", 2, 8, 30, 1, teal, {}},
    {"grey_alpha_16", 2, 16, 30, 0, white, {}},
    {"rgb_8", 3, 8, 300, 0, white, {}},
    {"rgb_8_wide_stride", 3, 8, 200, 5, white, {}},
    {"rgb_16", 3, 16, 300, 4, white, {}},
    {"rgba_8", 4, 8, 60, 3, teal, {}},
    {"rgba_16", 4, 16, 300, 0, teal, {}},
    {"rgb_8_reduced", 3, 8, 300, 2, white, tollax::colour_reduction{8, true}},
    {"rgba_16_reduced", 4, 16, 300, 0, white, tollax::colour_reduction{3, false}},
};

void PrintTo(const rows_case& c, std::ostream* out) {
    *out << c.name;
}

class RowsEncoding : public testing::TestWithParam<rows_case> {};

TEST_P(RowsEncoding, WritesIleafconvsBytesForTheSamePixels) {
    const rows_case& c = GetParam();
    const host_pixels pixels = host_pixels_of(17, 21, c.channels, c.bits, c.colours);
    const std::size_t stride =
        std::size_t(pixels.width * pixels.channels * pixels.bits / 8) + c.extra_stride;
    const std::vector<unsigned char> rows = rows_of(pixels, stride);
    const tollax::pixel_rows host{rows.data(), pixels.width, pixels.height, std::ptrdiff_t(stride),
                                  c.channels,  c.bits,       c.background};
    std::vector<std::string> options = options_of(c.reduction);
    char background[8];
    std::snprintf(background, sizeof background, "#%02x%02x%02x", c.background.r, c.background.g,
                  c.background.b);
    options.insert(options.end(), {"--background", background});
    EXPECT_EQ(encoded(host, c.reduction), ileafconv_raster(pam_of(pixels), options));
}

INSTANTIATE_TEST_SUITE_P(Rows, RowsEncoding, testing::ValuesIn(rows_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Rows from the bottom up, as a negative stride gives them, are the image turned over.
TEST(RowsEncoding, TakesANegativeStride) {
    const host_pixels pixels = host_pixels_of(9, 5, 3, 8, 7);
    const std::vector<unsigned char> rows = rows_of(pixels, 27);
    const tollax::pixel_rows bottom_up{rows.data() + 4 * 27, 9, 5, -27, 3, 8, {}};
    host_pixels turned = pixels;
    for (int y = 0; y < 5; ++y)
        std::copy_n(pixels.samples.begin() + (4 - y) * 27, 27, turned.samples.begin() + y * 27);
    EXPECT_EQ(encoded(bottom_up), ileafconv_raster(pam_of(turned)));
}

// An encoding that throws has sent nothing to its sink.
void expect_refused(const std::function<void(const tollax::raster_sink&)>& encode,
                    const char* words) {
    std::size_t sent = 0;
    try {
        encode([&](const unsigned char*, std::size_t size) { sent += size; });
        ADD_FAILURE() << "not refused: " << words;
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find(words), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << e.what();
    }
    EXPECT_EQ(sent, 0u) << words;
}

TEST(EncodingErrors, RefusesWhatTheRasterCannotHoldBeforeWritingAByte) {
    const std::vector<unsigned char> samples(4 * 65536 * 2);
    auto rows = [&](int width, int height, std::ptrdiff_t stride, int channels, int bits) {
        return tollax::pixel_rows{samples.data(), width, height, stride, channels, bits, {}};
    };
    const tollax::image wide = library_image(image_of_colours(65536, 1, 255, 3));
    expect_refused([&](auto& sink) { tollax::encode_raster(wide, sink); }, "65535");
    expect_refused(
        [&](auto& sink) { tollax::encode_raster(wide, sink, tollax::colour_reduction{}); },
        "65535");
    expect_refused([&](auto& sink) { tollax::encode_raster(rows(3, 65536, 3, 1, 8), sink); },
                   "65535");
    expect_refused([&](auto& sink) { tollax::encode_raster(rows(65536, 1, 0, 3, 8), sink); },
                   "65535");
    expect_refused([&](auto& sink) { tollax::encode_raster(rows(4, 2, 16, 5, 8), sink); },
                   "channels");
    expect_refused([&](auto& sink) { tollax::encode_raster(rows(4, 2, 16, 0, 8), sink); },
                   "channels");
    expect_refused([&](auto& sink) { tollax::encode_raster(rows(4, 2, 64, 3, 12), sink); }, "bits");
    expect_refused([&](auto& sink) { tollax::encode_raster(rows(4, 2, 11, 3, 8), sink); },
                   "stride");
    expect_refused([&](auto& sink) { tollax::encode_raster(rows(-1, 2, 16, 3, 8), sink); },
                   "not -1 x 2");
    expect_refused(
        [&](auto& sink) {
            tollax::encode_raster(tollax::pixel_rows{nullptr, 4, 2, 12, 3, 8, {}}, sink);
        },
        "data");
    tollax::image no_maxval = library_image(image_of_colours(4, 2, 255, 3));
    no_maxval.maxval = 0;
    expect_refused([&](auto& sink) { tollax::encode_raster(no_maxval, sink); }, "maxval");
    expect_refused(
        [&](auto& sink) {
            tollax::encode_raster(rows(4, 2, 12, 3, 8), sink, tollax::colour_reduction{1, true});
        },
        "");
}

TEST(EncodingErrors, ASinksExceptionPassesThrough) {
    struct sink_full {};
    const tollax::image picture = library_image(image_of_colours(300, 300, 255, 1000));
    EXPECT_THROW(tollax::encode_raster(
                     picture, [](const unsigned char*, std::size_t) { throw sink_full{}; }),
                 sink_full);
}

TEST(EncodingErrors, AFailedWriteToAStreamIsASystemError) {
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (full == nullptr) GTEST_SKIP() << "no /dev/full";
    // Small enough to stay in the stream's buffer until the encoding flushes it.
    const std::vector<unsigned char> samples(3 * 4 * 2, 7);
    const tollax::pixel_rows rows{samples.data(), 4, 2, 12, 3, 8, {}};
    const tollax::image pictures[] = {library_image(image_of_colours(4, 2, 255, 3)),
                                      library_image(image_of_colours(3000, 200, 255, 1000))};
    for (const tollax::image& picture : pictures) {
        try {
            tollax::encode_raster(picture, full);
            ADD_FAILURE() << "a write to /dev/full succeeded";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code().value(), ENOSPC) << e.what();
        }
        std::clearerr(full);
    }
    EXPECT_THROW(tollax::encode_raster(rows, full), std::system_error);
    std::fclose(full);
}

} // namespace
