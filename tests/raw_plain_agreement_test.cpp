// SPDX-License-Identifier: MIT
// One image written in every form the reader takes (plain, raw, PAM, with and without alpha)
// converts to the same raster. The raw forms are large enough to cross the end of the
// reader's 64 KiB input buffer many times, with pixels split across it; the plain form,
// read one byte at a time, is the reference.
#include "child_process.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

struct image {
    int width;
    int height;
    unsigned maxval;
    int depth;                     // 1 (grey or bits) or 3
    std::vector<unsigned> samples; // depth samples per pixel
};

image random_image(int width, int height, unsigned maxval, int depth, unsigned levels,
                   unsigned seed) {
    image im{width, height, maxval, depth, {}};
    std::mt19937 random(seed);
    std::uniform_int_distribution<unsigned> level(0, levels - 1);
    for (long i = 0; i < long(width) * height * depth; ++i)
        im.samples.push_back(level(random) * maxval / (levels - 1));
    return im;
}

std::string dimensions(const image& im) {
    return std::to_string(im.width) + " " + std::to_string(im.height);
}

void put_raw(std::string& out, unsigned sample, unsigned maxval) {
    if (maxval >= 256) out += char(sample >> 8);
    out += char(sample & 0xFF);
}

std::string plain(const image& im) {
    const bool bits = im.maxval == 1 && im.depth == 1;
    std::string out = std::string(bits            ? "P1"
                                  : im.depth == 3 ? "P3"
                                                  : "P2") +
                      "\n" + dimensions(im) + "\n" + (bits ? "" : std::to_string(im.maxval) + "\n");
    for (std::size_t i = 0; i < im.samples.size(); ++i) {
        // A PBM bit is 1 for black, that is for sample 0.
        out += std::to_string(bits ? 1 - im.samples[i] : im.samples[i]);
        out += (i + 1) % 16 == 0 ? '\n' : ' ';
    }
    return out;
}

std::string raw(const image& im) {
    if (im.maxval == 1 && im.depth == 1) {
        std::string out = "P4\n" + dimensions(im) + "\n";
        for (int y = 0; y < im.height; ++y)
            for (int x = 0; x < im.width; x += 8) {
                unsigned byte = 0;
                for (int k = 0; k < 8 && x + k < im.width; ++k)
                    if (im.samples[std::size_t(y) * im.width + x + k] == 0) byte |= 0x80u >> k;
                out += char(byte);
            }
        return out;
    }
    std::string out = std::string(im.depth == 3 ? "P6" : "P5") + "\n" + dimensions(im) + "\n" +
                      std::to_string(im.maxval) + "\n";
    for (unsigned s : im.samples)
        put_raw(out, s, im.maxval);
    return out;
}

std::string pam(const image& im, bool alpha) {
    const char* type = im.depth == 3 ? "RGB" : im.maxval == 1 ? "BLACKANDWHITE" : "GRAYSCALE";
    std::string out =
        "P7\nWIDTH " + std::to_string(im.width) + "\nHEIGHT " + std::to_string(im.height) +
        "\nDEPTH " + std::to_string(im.depth + (alpha ? 1 : 0)) + "\nMAXVAL " +
        std::to_string(im.maxval) + "\nTUPLTYPE " + type + (alpha ? "_ALPHA" : "") + "\nENDHDR\n";
    for (std::size_t i = 0; i < im.samples.size(); i += std::size_t(im.depth)) {
        for (int k = 0; k < im.depth; ++k)
            put_raw(out, im.samples[i + std::size_t(k)], im.maxval);
        if (alpha) put_raw(out, im.maxval / 2, im.maxval);
    }
    return out;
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
    unsigned maxval;
    int depth;
    unsigned levels; // distinct sample values, which decide the output depth
};

std::ostream& operator<<(std::ostream& out, const agreement_case& c) {
    return out << c.name;
}

const agreement_case cases[] = {
    {"Bits", 1001, 700, 1, 1, 2},
    {"Grey8BitPalette", 301, 250, 255, 1, 200},
    {"Grey16BitTrueColour", 257, 200, 65535, 1, 1000},
    {"Rgb8BitPalette", 211, 160, 255, 3, 6},
    {"Rgb8BitTrueColour", 211, 160, 255, 3, 256},
    {"Rgb16BitTrueColour", 163, 140, 65535, 3, 65536},
};

class RawAndPlain : public ::testing::TestWithParam<agreement_case> {};

TEST_P(RawAndPlain, GiveTheSameRaster) {
    const auto& c = GetParam();
    const image im = random_image(c.width, c.height, c.maxval, c.depth, c.levels, 7);
    const std::string reference = convert(plain(im));
    ASSERT_GT(reference.size(), 31u);
    EXPECT_TRUE(convert(raw(im)) == reference) << "raw differs from plain";
    EXPECT_TRUE(convert(pam(im, false)) == reference) << "PAM differs from plain";
    EXPECT_TRUE(convert(pam(im, true)) == reference) << "PAM with alpha differs from plain";
}

INSTANTIATE_TEST_SUITE_P(AcrossTheInputBuffer, RawAndPlain, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
