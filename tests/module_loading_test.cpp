// SPDX-License-Identifier: MIT
// The format modules are loaded only when an image of their format is read: reading PNM maps
// no module and no decoder library into the process. (This suite links no decoder library.)
#include "test_image.h"

#include <tollax/tollax.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string mapped_files() {
    std::ifstream maps("/proc/self/maps");
    std::ostringstream text;
    text << maps.rdbuf();
    return text.str();
}

// 2 x 1 pixels, red and blue, as an 8-bit RGB PNG.
const unsigned char red_and_blue_png[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
    0x00, 0x7b, 0x40, 0xe8, 0xdd, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
    0xda, 0x63, 0xf8, 0xcf, 0x00, 0x04, 0xff, 0x01, 0x07, 0x00, 0x01, 0xff, 0x3d, 0x7d,
    0x8c, 0x49, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

TEST(ModuleLoading, OnlyWhenTheFormatIsRead) {
    const test_image image{2, 1, 255, {{255, 0, 0}, {0, 0, 255}}};
    for (pnm_encoding encoding : {pnm_encoding::raw_ppm, pnm_encoding::plain_pgm,
                                  pnm_encoding::raw_pbm, pnm_encoding::pam_rgb_alpha}) {
        const std::string pnm = encode_pnm(image, encoding);
        tollax::read_image(pnm.data(), pnm.size());
    }
    std::string maps = mapped_files();
    EXPECT_EQ(maps.find("/tollax1/"), std::string::npos) << maps;
    EXPECT_EQ(maps.find("libspng"), std::string::npos) << maps;

    const tollax::image png = tollax::read_image(red_and_blue_png, sizeof red_and_blue_png);
    EXPECT_EQ(pixels_of(png), image.pixels);
    maps = mapped_files();
    EXPECT_NE(maps.find("/tollax1/png.so"), std::string::npos) << maps;
    EXPECT_NE(maps.find("libspng"), std::string::npos) << maps;
}

} // namespace
