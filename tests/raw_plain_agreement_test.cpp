// SPDX-License-Identifier: MIT
// One image written in every form the reader takes (plain, raw, PAM, with and without alpha)
// converts to the same raster. The raw forms are large enough to cross the end of the
// reader's 64 KiB input buffer many times, with pixels split across it; the plain form,
// read one byte at a time, is the reference.
#include "child_process.h"
#include "test_image.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

enum class kind { bits, grey, colour };

// Each sample one of `levels` values spread evenly from 0 to maxval; grey pixels have three
// equal samples.
test_image random_image(int width, int height, pixval maxval, kind k, unsigned levels,
                        unsigned seed) {
    test_image image{width, height, maxval, {}};
    std::mt19937 random(seed);
    std::uniform_int_distribution<unsigned> level(0, levels - 1);
    auto sample = [&] { return pixval(level(random) * maxval / (levels - 1)); };
    for (long i = 0; i < long(width) * height; ++i) {
        if (k == kind::colour) {
            const pixval r = sample();
            const pixval g = sample();
            image.pixels.push_back({r, g, sample()});
        } else {
            const pixval grey = sample();
            image.pixels.push_back({grey, grey, grey});
        }
    }
    return image;
}

// The plain form first, then raw, PAM and PAM with alpha.
const char* const form_names[] = {"plain", "raw", "PAM", "PAM with alpha"};
std::vector<pnm_encoding> encodings(kind k) {
    switch (k) {
    case kind::bits:
        return {pnm_encoding::plain_pbm, pnm_encoding::raw_pbm, pnm_encoding::pam_blackandwhite,
                pnm_encoding::pam_blackandwhite_alpha};
    case kind::grey:
        return {pnm_encoding::plain_pgm, pnm_encoding::raw_pgm, pnm_encoding::pam_grayscale,
                pnm_encoding::pam_grayscale_alpha};
    case kind::colour:
        return {pnm_encoding::plain_ppm, pnm_encoding::raw_ppm, pnm_encoding::pam_rgb,
                pnm_encoding::pam_rgb_alpha};
    }
    return {};
}

std::string convert(const std::string& bytes) {
    child::temp_dir dir;
    const auto file = dir.write("image", bytes);
    const auto r = child::run({child::program(), file});
    EXPECT_TRUE(r.exited_with(0)) << r.describe() << "\n" << r.err;
    return r.out;
}

struct agreement_case {
    const char* name;
    int width, height;
    pixval maxval;
    kind samples;
    unsigned levels; // distinct sample values, which decide the output depth
};

std::ostream& operator<<(std::ostream& out, const agreement_case& c) {
    return out << c.name;
}

const agreement_case cases[] = {
    {"Bits", 1001, 700, 1, kind::bits, 2},
    {"Grey8BitPalette", 301, 250, 255, kind::grey, 200},
    {"Grey16BitTrueColour", 257, 200, 65535, kind::grey, 1000},
    {"Rgb8BitPalette", 211, 160, 255, kind::colour, 6},
    {"Rgb8BitTrueColour", 211, 160, 255, kind::colour, 256},
    {"Rgb16BitTrueColour", 163, 140, 65535, kind::colour, 65536},
};

class RawAndPlain : public ::testing::TestWithParam<agreement_case> {};

TEST_P(RawAndPlain, GiveTheSameRaster) {
    const auto& c = GetParam();
    const test_image image = random_image(c.width, c.height, c.maxval, c.samples, c.levels, 7);
    const std::vector<pnm_encoding> forms = encodings(c.samples);
    const std::string reference = convert(encode_pnm(image, forms[0]));
    ASSERT_GT(reference.size(), 31u);
    for (std::size_t i = 1; i < forms.size(); ++i)
        EXPECT_TRUE(convert(encode_pnm(image, forms[i])) == reference)
            << form_names[i] << " differs from plain";
}

// A PAM whose alpha alternates between opaque and transparent, pixel by pixel, across the
// buffer's end: each transparent pixel becomes the white background, each opaque one stays.
TEST_P(RawAndPlain, AlphaIsCompositedAcrossTheInputBuffer) {
    const auto& c = GetParam();
    test_image image = random_image(c.width, c.height, c.maxval, c.samples, c.levels, 8);
    const char* const tupltypes[] = {"BLACKANDWHITE_ALPHA", "GRAYSCALE_ALPHA", "RGB_ALPHA"};
    const bool colour = c.samples == kind::colour;
    std::string pam = "P7\nWIDTH " + std::to_string(c.width) + "\nHEIGHT " +
                      std::to_string(c.height) + "\nDEPTH " + (colour ? "4" : "2") + "\nMAXVAL " +
                      std::to_string(c.maxval) + "\nTUPLTYPE " + tupltypes[int(c.samples)] +
                      "\nENDHDR\n";
    auto put = [&](pixval s) {
        if (c.maxval > 255) pam += char(s >> 8);
        pam += char(s & 255);
    };
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        pixel& p = image.pixels[i];
        const bool opaque = i % 2 == 0;
        put(p.r);
        if (colour) put(p.g), put(p.b);
        put(opaque ? c.maxval : 0);
        if (!opaque) p = {c.maxval, c.maxval, c.maxval};
    }
    EXPECT_TRUE(convert(pam) == convert(encode_pnm(image, encodings(c.samples)[0])));
}

INSTANTIATE_TEST_SUITE_P(AcrossTheInputBuffer, RawAndPlain, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
