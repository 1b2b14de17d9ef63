// SPDX-License-Identifier: MIT
// The raster encoder on a host's rows asked for a band at a time (row_source): every byte
// layout that hosts hold gives ileafconv's bytes for the same pixels, Qt's 32-bit words in the
// machine's byte order and premultiplied pixels divided by alpha as Qt divides them; the bands
// are asked for in order, in two passes, each read only until the next is asked for; what the
// source throws passes through, and what the encoder refuses it refuses before writing a byte.
#include "child_process.h"

#include <tollax/tollax.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using tollax::pixel_layout;

// What ileafconv writes for the PNM file with these options.
std::string ileafconv_raster(const std::string& pnm, std::vector<std::string> options) {
    options.insert(options.begin(), {child::program(), "-q"});
    const child::result run = child::run(options, {.piped_input = pnm});
    EXPECT_TRUE(run.exited_with(0)) << run.describe() << ": " << run.err;
    return run.out;
}

std::string encoded(const tollax::row_source& rows,
                    const std::optional<tollax::colour_reduction>& reduction = std::nullopt) {
    std::string raster;
    tollax::encode_raster(
        rows,
        [&](const unsigned char* bytes, std::size_t size) { raster.append(bytes, bytes + size); },
        reduction);
    return raster;
}

// A pixel of straight (not premultiplied) samples.
struct rgba {
    std::uint16_t r, g, b, a;
};

// Pixels of about `colours` colours, alpha opaque, transparent or in between when `alpha`.
std::vector<rgba> pixels_of(int count, int colours, int bits, bool alpha) {
    const std::uint32_t maxval = bits == 8 ? 255 : 65535;
    std::vector<rgba> pixels;
    for (int i = 0; i < count; ++i) {
        const std::uint32_t c = std::uint32_t(i % colours);
        auto sample = [&](std::uint32_t k) {
            const std::uint32_t byte = (c * (37 + 64 * k) + 11 * k + c / 256 * 97) % 256;
            return std::uint16_t(bits == 8 ? byte : byte * 257 ^ (c + k) % 7);
        };
        const std::uint32_t alphas[] = {maxval, 0, maxval / 3, maxval - 1, 1, maxval / 2 + 1};
        pixels.push_back(
            {sample(0), sample(1), sample(2), std::uint16_t(alpha ? alphas[c % 6] : maxval)});
    }
    return pixels;
}

// An 8-bit sample premultiplied as Qt's qPremultiply does: s * a / 255, rounded.
std::uint16_t premultiplied(std::uint16_t s, std::uint16_t a) {
    const unsigned t = unsigned(s) * a;
    return std::uint16_t((t + (t >> 8) + 0x80) >> 8);
}

// qUnpremultiply of an 8-bit sample of alpha a.
std::uint16_t unpremultiplied(std::uint16_t s, std::uint16_t a) {
    if (a == 0 || a == 255) return s;
    return std::uint16_t(((s * (0x00ff00ffu / a) + 0x8000u) >> 16) & 0xffu);
}

// Values of Qt's qUnpremultiply (Qt 5.15 and 6.4) itself: red, green, blue and alpha, then the
// red, green and blue it gives.
constexpr std::uint16_t qt_unpremultiplied[][7] = {
    {1, 1, 0, 1, 255, 255, 0},       {100, 50, 3, 128, 199, 100, 6},
    {200, 199, 1, 200, 255, 254, 1}, {7, 0, 254, 254, 7, 0, 255},
    {12, 34, 56, 60, 51, 145, 238},  {127, 128, 129, 130, 249, 251, 253},
    {0, 1, 2, 3, 0, 85, 170},        {250, 10, 90, 251, 254, 10, 91},
};

bool has_alpha(pixel_layout layout) {
    return layout == pixel_layout::grey_alpha || layout == pixel_layout::rgba ||
           layout == pixel_layout::rgba_premultiplied || layout == pixel_layout::argb32 ||
           layout == pixel_layout::argb32_premultiplied;
}

bool is_premultiplied(pixel_layout layout) {
    return layout == pixel_layout::rgba_premultiplied ||
           layout == pixel_layout::argb32_premultiplied;
}

bool is_grey(pixel_layout layout) {
    return layout == pixel_layout::grey || layout == pixel_layout::grey_alpha;
}

// The samples that the layout stores of a pixel, in their order in memory, the sample that is
// not read junk; Qt's words as 32-bit numbers, in the machine's byte order.
std::vector<unsigned char> stored(const rgba& p, pixel_layout layout, int bits) {
    std::vector<std::uint16_t> samples;
    switch (layout) {
    case pixel_layout::grey:
        samples = {p.r};
        break;
    case pixel_layout::grey_alpha:
        samples = {p.r, p.a};
        break;
    case pixel_layout::rgb:
        samples = {p.r, p.g, p.b};
        break;
    case pixel_layout::rgba:
    case pixel_layout::rgba_premultiplied:
        samples = {p.r, p.g, p.b, p.a};
        break;
    case pixel_layout::bgr:
        samples = {p.b, p.g, p.r};
        break;
    case pixel_layout::rgbx:
        samples = {p.r, p.g, p.b, std::uint16_t(p.r ^ 0x5A)};
        break;
    case pixel_layout::xrgb32:
    case pixel_layout::argb32:
    case pixel_layout::argb32_premultiplied: {
        const std::uint32_t top = layout == pixel_layout::xrgb32 ? p.g ^ 0xA5u : p.a;
        const std::uint32_t word = top << 24 | std::uint32_t(p.r) << 16 | p.g << 8 | p.b;
        std::vector<unsigned char> bytes(4);
        std::memcpy(bytes.data(), &word, 4);
        return bytes;
    }
    }
    std::vector<unsigned char> bytes(samples.size() * std::size_t(bits / 8));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (bits == 8)
            bytes[i] = static_cast<unsigned char>(samples[i]);
        else
            std::memcpy(&bytes[2 * i], &samples[i], 2); // the machine's order
    }
    return bytes;
}

// The pixels as the PAM that a host's PNG writer's file holds: straight samples, with alpha
// when the layout has it; grey layouts grey.
std::string pam_of(const std::vector<rgba>& pixels, int width, int height, pixel_layout layout,
                   int bits) {
    const bool alpha = has_alpha(layout), grey = is_grey(layout);
    const int depth = (grey ? 1 : 3) + (alpha ? 1 : 0);
    static const char* const types[] = {"GRAYSCALE", "GRAYSCALE_ALPHA", "RGB", "RGB_ALPHA"};
    std::string pam = "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) +
                      "\nDEPTH " + std::to_string(depth) + "\nMAXVAL " +
                      (bits == 8 ? "255" : "65535") + "\nTUPLTYPE " + types[depth - 1] +
                      "\nENDHDR\n";
    for (const rgba& p : pixels) {
        std::vector<std::uint16_t> samples = {p.r, p.g, p.b};
        if (grey) samples = {p.r};
        if (alpha) samples.push_back(p.a);
        for (const std::uint16_t s : samples) {
            if (bits == 16) pam += char(s >> 8);
            pam += char(s & 0xFF);
        }
    }
    return pam;
}

// A host's image in a layout, rows of stride bytes (junk beyond the pixels), and the row source
// that gives it in bands of band_rows rows (0: one band of all rows), each copied into one
// buffer that every band reuses, as a converting host's is (a band read after the next one is
// asked for would show the next one's rows); the first row of each band asked for is noted in
// asked.
struct host_image {
    int width, height;
    pixel_layout layout;
    int bits;
    std::size_t stride;
    std::vector<unsigned char> bytes;
    std::vector<unsigned char> band_buffer;
    std::vector<int> asked;

    host_image(const std::vector<rgba>& pixels, int width_, int height_, pixel_layout layout_,
               int bits_, std::size_t extra_stride)
        : width(width_), height(height_), layout(layout_), bits(bits_) {
        const std::size_t pixel_bytes = stored(rgba{}, layout, bits).size();
        stride = std::size_t(width) * pixel_bytes + extra_stride;
        bytes.assign(stride * std::size_t(height), 0xC3);
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            const std::vector<unsigned char> p = stored(pixels[i], layout, bits);
            std::memcpy(
                &bytes[i / std::size_t(width) * stride + i % std::size_t(width) * pixel_bytes],
                p.data(), p.size());
        }
    }

    tollax::row_source source(int band_rows, tollax::background_colour background = {}) {
        return {width, height, layout, bits, background, [this, band_rows](int first) {
                    asked.push_back(first);
                    if (band_rows == 0)
                        return tollax::row_band{&bytes[std::size_t(first) * stride],
                                                std::ptrdiff_t(stride), height - first};
                    const int rows = std::min(band_rows, height - first);
                    band_buffer.assign(&bytes[std::size_t(first) * stride],
                                       &bytes[std::size_t(first + rows) * stride]);
                    return tollax::row_band{band_buffer.data(), std::ptrdiff_t(stride), rows};
                }};
    }
};

struct layout_case {
    const char* name;
    pixel_layout layout;
    int bits;
    int colours;
    int band_rows; // 0: one band of all the rows
    std::size_t extra_stride;
    tollax::background_colour background;
    std::optional<tollax::colour_reduction> reduction;
};

constexpr tollax::background_colour white{};
constexpr tollax::background_colour teal{0, 128, 128};

const layout_case layout_cases[] = {
    {"grey_8", pixel_layout::grey, 8, 2, 0, 0, white, {}},
    {"grey_16_in_bands", pixel_layout::grey, 16, 40, 4, 6, white, {}},
    {"grey_alpha_8", pixel_layout::grey_alpha, 8, 30, 0, 1, teal, {}},
    {"rgb_8_in_rows", pixel_layout::rgb, 8, 200, 1, 5, white, {}},
    {"rgb_16", pixel_layout::rgb, 16, 300, 0, 0, white, {}},
    {"rgba_8_in_bands", pixel_layout::rgba, 8, 60, 5, 3, teal, {}},
    {"rgba_16", pixel_layout::rgba, 16, 300, 0, 0, teal, {}},
    {"bgr_8", pixel_layout::bgr, 8, 100, 0, 2, white, {}},
    {"bgr_8_true_colour_in_bands", pixel_layout::bgr, 8, 300, 3, 0, white, {}},
    {"bgr_16", pixel_layout::bgr, 16, 300, 6, 0, white, {}},
    {"rgbx_8", pixel_layout::rgbx, 8, 250, 0, 0, white, {}},
    {"rgbx_16_in_bands", pixel_layout::rgbx, 16, 20, 7, 4, white, {}},
    {"rgba_premultiplied_8", pixel_layout::rgba_premultiplied, 8, 300, 0, 0, white, {}},
    {"rgba_premultiplied_8_in_bands", pixel_layout::rgba_premultiplied, 8, 48, 2, 0, teal, {}},
    {"xrgb32", pixel_layout::xrgb32, 8, 300, 0, 4, white, {}},
    {"xrgb32_256_colours_in_bands", pixel_layout::xrgb32, 8, 256, 4, 0, white, {}},
    {"xrgb32_2_colours", pixel_layout::xrgb32, 8, 2, 0, 0, white, {}},
    {"argb32", pixel_layout::argb32, 8, 300, 0, 0, teal, {}},
    {"argb32_in_bands", pixel_layout::argb32, 8, 90, 8, 0, white, {}},
    {"argb32_premultiplied", pixel_layout::argb32_premultiplied, 8, 300, 0, 0, white, {}},
    {"argb32_premultiplied_in_bands", pixel_layout::argb32_premultiplied, 8, 120, 3, 8, teal, {}},
    {"xrgb32_reduced_in_bands", pixel_layout::xrgb32, 8, 300, 4, 0, white,
     tollax::colour_reduction{8, true}},
    {"argb32_premultiplied_reduced", pixel_layout::argb32_premultiplied, 8, 300, 0, 0, white,
     tollax::colour_reduction{16, false}},
    {"rgbx_16_reduced_in_bands", pixel_layout::rgbx, 16, 300, 5, 0, white,
     tollax::colour_reduction{3, false}},
};

void PrintTo(const layout_case& c, std::ostream* out) {
    *out << c.name;
}

class LayoutEncoding : public testing::TestWithParam<layout_case> {};

// The host's pixels in the layout give ileafconv's bytes of the PNG that the host writes of
// them: premultiplied ones divided by alpha as Qt does. The bands are asked for top to bottom,
// each from the row after the last one's: twice, or once for a reduction (or once and a part
// for a true-colour image, whose census stops at its 257th colour).
TEST_P(LayoutEncoding, WritesIleafconvsBytesOfTheHostsPng) {
    const layout_case& c = GetParam();
    const int width = 17, height = 21;
    std::vector<rgba> pixels = pixels_of(width * height, c.colours, c.bits, has_alpha(c.layout));
    std::vector<rgba> written = pixels;
    if (is_premultiplied(c.layout)) {
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            rgba& p = pixels[i];
            p = {premultiplied(p.r, p.a), premultiplied(p.g, p.a), premultiplied(p.b, p.a), p.a};
            written[i] = {unpremultiplied(p.r, p.a), unpremultiplied(p.g, p.a),
                          unpremultiplied(p.b, p.a), p.a};
        }
    }
    host_image host(pixels, width, height, c.layout, c.bits, c.extra_stride);
    std::vector<std::string> options;
    if (c.reduction) {
        options = {"--colors", std::to_string(c.reduction->max_colours)};
        if (!c.reduction->dither) options.push_back("--no-dither");
    }
    char background[8];
    std::snprintf(background, sizeof background, "#%02x%02x%02x", c.background.r, c.background.g,
                  c.background.b);
    options.insert(options.end(), {"--background", background});
    EXPECT_EQ(encoded(host.source(c.band_rows, c.background), c.reduction),
              ileafconv_raster(pam_of(written, width, height, c.layout, c.bits), options));

    const int step = c.band_rows == 0 ? height : c.band_rows;
    std::vector<int> pass;
    for (int first = 0; first < height; first += step)
        pass.push_back(first);
    std::vector<int> passes = pass;
    if (!c.reduction) passes.insert(passes.end(), pass.begin(), pass.end());
    if (c.colours > 256 && !c.reduction) {
        // The census's part of the pass before the writing's whole one.
        ASSERT_GE(host.asked.size(), pass.size());
        const std::vector<int> census(host.asked.begin(), host.asked.end() - long(pass.size()));
        EXPECT_EQ(census, std::vector<int>(pass.begin(), pass.begin() + long(census.size())));
        EXPECT_EQ(std::vector<int>(host.asked.end() - long(pass.size()), host.asked.end()), pass);
    } else {
        EXPECT_EQ(host.asked, passes);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, LayoutEncoding, testing::ValuesIn(layout_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The division by alpha is Qt's own: a premultiplied pixel gives the raster of the straight
// pixel that qUnpremultiply makes of it, in each premultiplied layout (beside two opaque
// colours, so that the raster has a palette).
TEST(LayoutEncoding, DividesPremultipliedPixelsAsQtDoes) {
    for (const auto& v : qt_unpremultiplied) {
        SCOPED_TRACE(testing::Message() << v[0] << ", " << v[1] << ", " << v[2] << ", " << v[3]);
        const rgba others[] = {{255, 0, 0, 255}, {0, 0, 255, 255}};
        host_image straight({{v[4], v[5], v[6], v[3]}, others[0], others[1]}, 3, 1,
                            pixel_layout::rgba, 8, 0);
        const std::string expected = encoded(straight.source(0, {0, 128, 0}));
        ASSERT_EQ(expected.size(), 31u + 768u + 4u);
        for (const pixel_layout layout :
             {pixel_layout::rgba_premultiplied, pixel_layout::argb32_premultiplied}) {
            host_image host({{v[0], v[1], v[2], v[3]}, others[0], others[1]}, 3, 1, layout, 8, 0);
            EXPECT_EQ(encoded(host.source(0, {0, 128, 0})), expected) << int(layout);
        }
    }
}

// Qt's words are numbers in the machine's byte order: the encoder reads 0xAARRGGBB as red RR,
// green GG and blue BB whichever the machine's order is (the top byte not read in xrgb32).
TEST(LayoutEncoding, ReadsQtsWordsInTheMachinesByteOrder) {
    const std::uint32_t junk_top[3] = {0x00102030u, 0x7f405060u, 0xff708090u};
    const std::uint32_t opaque[3] = {0xff102030u, 0xff405060u, 0xff708090u};
    for (const pixel_layout layout : {pixel_layout::xrgb32, pixel_layout::argb32}) {
        const std::uint32_t* words = layout == pixel_layout::xrgb32 ? junk_top : opaque;
        const std::string raster = encoded({3, 1, layout, 8, {}, [&](int) {
                                                return tollax::row_band{words, 12, 1};
                                            }});
        ASSERT_EQ(raster.size(), 31u + 768u + 4u);
        // The palette, brightest first: red, green and blue tables.
        EXPECT_EQ(raster.substr(31, 3), "\x70\x40\x10");
        EXPECT_EQ(raster.substr(31 + 256, 3), "\x80\x50\x20");
        EXPECT_EQ(raster.substr(31 + 512, 3), "\x90\x60\x30");
        EXPECT_EQ(raster.substr(31 + 768), std::string("\x02\x01\x00\x00", 4));
    }
}

// What the source throws passes out of the encoding: in the census (its bands are calls 0 to
// 2), before anything went to the sink; in the writing (calls 3 to 5), after the rows before.
TEST(RowSourceErrors, WhatTheSourceThrowsPassesThrough) {
    struct source_failed {};
    host_image host(pixels_of(6 * 9, 50, 8, false), 6, 9, pixel_layout::rgb, 8, 0);
    for (const int failing : {0, 2, 4}) {
        SCOPED_TRACE(failing);
        int calls = 0;
        tollax::row_source rows = host.source(3);
        const auto band = rows.band;
        rows.band = [&](int first) {
            if (calls++ == failing) throw source_failed{};
            return band(first);
        };
        std::size_t sent = 0;
        EXPECT_THROW(tollax::encode_raster(
                         rows, [&](const unsigned char*, std::size_t size) { sent += size; }),
                     source_failed);
        EXPECT_EQ(sent == 0, failing < 3);
    }
}

// An encoding that throws has sent nothing to its sink.
void expect_refused(const tollax::row_source& rows, const char* words) {
    std::size_t sent = 0;
    try {
        tollax::encode_raster(rows, [&](const unsigned char*, std::size_t size) { sent += size; });
        ADD_FAILURE() << "not refused: " << words;
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find(words), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << e.what();
    }
    EXPECT_EQ(sent, 0u) << words;
}

TEST(RowSourceErrors, RefusesWhatItCannotTakeBeforeWritingAByte) {
    const std::vector<unsigned char> samples(4 * 8 * 2 * 4);
    auto source = [&](pixel_layout layout, int bits, tollax::row_band band) {
        return tollax::row_source{4, 3, layout, bits, {}, [band](int) { return band; }};
    };
    const tollax::row_band good{samples.data(), 16, 1};
    expect_refused(source(pixel_layout::xrgb32, 16, good), "8");
    expect_refused(source(pixel_layout::argb32_premultiplied, 16, good), "8");
    expect_refused(source(pixel_layout::rgba_premultiplied, 16, good), "8");
    expect_refused(source(pixel_layout::rgb, 12, good), "bits");
    expect_refused(source(pixel_layout(42), 8, good), "layout");
    expect_refused({4, 3, pixel_layout::rgb, 8, {}, {}}, "band");
    expect_refused({65536, 1, pixel_layout::rgb, 8, {}, [&](int) { return good; }}, "65535");
    expect_refused(source(pixel_layout::rgb, 8, {samples.data(), 12, 0}), "rows");
    expect_refused(source(pixel_layout::rgb, 8, {samples.data(), 12, 4}), "rows");
    expect_refused(source(pixel_layout::rgb, 8, {nullptr, 12, 3}), "data");
    expect_refused(source(pixel_layout::rgbx, 8, {samples.data(), 12, 3}), "stride");
    expect_refused(source(pixel_layout::rgb, 16, {samples.data(), -23, 2}), "stride");
}

} // namespace
