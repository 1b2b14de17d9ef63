// SPDX-License-Identifier: MIT
// ileaf2pnm writing PNG: asked by --png or by an output file named *.png, a 1-bit grey image
// for a 1-bit raster, a palette of the raster's colours for an 8-bit one and RGB for a 24-bit
// one, each decoded back with libspng and compared with the image the raster was made from.
#include "child_process.h"
#include "png_encoding.h"
#include "sample_images.h"
#include "test_image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct png_case {
    const char* name;
    test_image image;
    pnm_encoding encoding;
    int colour_type;
    int bit_depth;
    std::size_t palette_size;
};

class PngOutput : public testing::TestWithParam<png_case> {
  protected:
    child::result run(std::vector<std::string> args) const {
        args.insert(args.begin(), child::decoder_program());
        return child::run(args);
    }

    child::temp_dir dir;
};

// Black, white, white, black, black, white, white; and a second row.
test_image black_and_white() {
    test_image image{7, 2, 1, {}};
    for (pixval bit : {0, 1, 1, 0, 0, 1, 1, 1, 0, 1, 0, 1, 0, 0})
        image.pixels.push_back({bit, bit, bit});
    return image;
}

TEST_P(PngOutput, DecodesToTheImageOfTheRaster) {
    const png_case& c = GetParam();
    const std::string pnm = dir.write("image.pnm", encode_pnm(c.image, c.encoding)).string();
    const child::result raster = child::run({child::program(), "-q", pnm});
    ASSERT_TRUE(raster.exited_with(0)) << raster.describe() << raster.err;
    const std::string leaf = dir.write("image.leaf", raster.out).string();

    const child::result to_stdout = run({"--png", leaf});
    ASSERT_TRUE(to_stdout.exited_with(0)) << to_stdout.describe() << to_stdout.err;
    EXPECT_EQ(to_stdout.out.substr(0, 8), png_signature);
    const png_decoded decoded = decode_png(to_stdout.out);
    EXPECT_EQ(decoded.colour_type, c.colour_type);
    EXPECT_EQ(decoded.bit_depth, c.bit_depth);
    EXPECT_EQ(decoded.palette_size, c.palette_size);
    EXPECT_EQ(decoded.image.width, c.image.width);
    EXPECT_EQ(decoded.image.height, c.image.height);
    EXPECT_EQ(decoded.image.maxval, c.image.maxval);
    EXPECT_EQ(decoded.image.pixels, c.image.pixels);

    // By the output file's name, in any case; the same file from a pipe.
    for (const char* name : {"back.png", "BACK.PNG"}) {
        const std::string file = (dir.path() / name).string();
        const child::result to_file =
            child::run({child::decoder_program(), "-o", file}, {.piped_input = raster.out});
        EXPECT_TRUE(to_file.exited_with(0)) << to_file.describe() << to_file.err;
        EXPECT_EQ(child::read_file(file), to_stdout.out) << name;
    }
    // Any other name keeps PNM.
    const std::string pnm_file = (dir.path() / "back.pnm").string();
    ASSERT_TRUE(run({"-o", pnm_file, leaf}).exited_with(0));
    EXPECT_EQ(child::read_file(pnm_file).substr(0, 1), "P");
}

TEST(PngOutputFaults, AreReportedInOneLine) {
    child::temp_dir dir;
    const std::string pnm =
        dir.write("image.ppm", encode_pnm(many_colours(), pnm_encoding::raw_ppm));
    const child::result raster = child::run({child::program(), "-q", pnm});
    ASSERT_TRUE(raster.exited_with(0)) << raster.describe();
    const std::string leaf = dir.write("image.leaf", raster.out).string();
    const child::result full =
        child::run({child::decoder_program(), "--png", leaf}, {.output = "/dev/full"});
    EXPECT_TRUE(full.exited_with(1)) << full.describe();
    EXPECT_EQ(full.err, "ileaf2pnm: standard output: cannot write the image: No space left on "
                        "device\n");
    // A raster cut in its rows, from a pipe: what was written is said to be incomplete.
    const child::result cut = child::run({child::decoder_program(), "--png"},
                                         {.piped_input = raster.out.substr(0, 5000)});
    EXPECT_TRUE(cut.exited_with(1)) << cut.describe();
    EXPECT_NE(cut.err.find("; the image on standard output is incomplete\n"), std::string::npos)
        << cut.err;
}

INSTANTIATE_TEST_SUITE_P(RasterDepths, PngOutput,
                         testing::Values(png_case{"one_bit_as_grey", black_and_white(),
                                                  pnm_encoding::raw_pbm, 0, 1, 0},
                                         png_case{"eight_bits_as_a_palette", three_colours(),
                                                  pnm_encoding::raw_ppm, 3, 8, 3},
                                         png_case{"twenty_four_bits_as_rgb", many_colours(),
                                                  pnm_encoding::raw_ppm, 2, 8, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
