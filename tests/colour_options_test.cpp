// SPDX-License-Identifier: MIT
// ileafconv's --colors, --no-dither and --gray, and the options of both programs as getopt_long
// reads them: short options together, a value joined to its option, options after file names.
#include "child_process.h"
#include "decoded_raster.h"
#include "sample_images.h"
#include "test_image.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Each test writes an image into a temporary directory, runs the built program on it as a child
// process, and checks the exit status, the decoded raster and what went to standard error.
// ColourOptions supplies the directory and the run, and the table-driven tests add a list of
// options with what each must yield. Reference rasters come from runs without the options, so most
// comparisons are byte for byte between two runs. Usage errors are compared as whole texts, so an
// extra line on standard error fails them.
const std::string usage = "usage: ileafconv [ppmfile]\n";

// Grey levels 0 to 255 across, twice over in two rows.
test_image grey_ramp() {
    // Column x holds level x, so a position in a row can be read directly as a grey level.
    test_image image{256, 2, 255, {}};
    for (int y = 0; y < 2; ++y)
        for (pixval x = 0; x < 256; ++x)
            image.pixels.push_back({x, x, x});
    return image;
}

class ColourOptions : public testing::Test {
  protected:
    // The options go before the image's name, which comes last, so an option at the end of args
    // that lacks its value would take that name instead. Each call overwrites the same image.ppm,
    // whatever the format of the bytes.
    child::result run(std::vector<std::string> args, const std::string& image) const {
        args.insert(args.begin(), child::program());
        args.push_back(dir.write("image.ppm", image));
        return child::run(args);
    }

    // GoogleTest builds a new fixture for each test, so tests share no files.
    child::temp_dir dir;
};

// One list of options with the pixel depth it must give and the largest number of colours allowed.
// The name becomes part of the test's name, so it may hold only letters, digits and underscores.
struct reduction_case {
    const char* name;
    std::vector<std::string> args;
    int bits_per_pixel;
    std::size_t most_colours;
};

// ColourOptions already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class Reduces : public ColourOptions, public testing::WithParamInterface<reduction_case> {};

// many_colours() has 30000 colours: without the options a 24-bit raster.
TEST_P(Reduces, ManyColoursToAtMostN) {
    const reduction_case& c = GetParam();
    const child::result result = run(c.args, encode_pnm(many_colours(), pnm_encoding::raw_ppm));
    ASSERT_TRUE(result.exited_with(0)) << result.describe();
    const decoded_raster raster = decode_raster(result.out);
    EXPECT_EQ(raster.bits_per_pixel, c.bits_per_pixel);
    const std::set<std::uint32_t> colours(raster.pixels.begin(), raster.pixels.end());
    EXPECT_LE(colours.size(), c.most_colours);
    // An image flattened to a single colour would pass the upper bound alone.
    EXPECT_GT(colours.size(), 1u);
    // The number reported must be that of the values that occur in the pixels, so a palette entry
    // no pixel uses may not be counted.
    EXPECT_EQ(result.err, "(Computing colormap...  Done.  " + std::to_string(colours.size()) +
                              " colors found.)\n");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Program, Reduces,
    testing::Values(
        reduction_case{"colors_256", {"--colors", "256"}, 8, 256},
        reduction_case{"colors_16_no_dither", {"--colors=16", "--no-dither"}, 8, 16},
        reduction_case{"abbreviated_colors_3", {"--col", "3"}, 8, 3},
        reduction_case{"colors_2_after_no_dither", {"--no-dither", "--colors", "2"}, 1, 2},
        reduction_case{"gray_colors_2", {"--gray", "--colors", "2"}, 1, 2}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// An image within the count, or grey already, gives the raster it gives without the options.
TEST_F(ColourOptions, LeaveAnImageWithinTheCountAsItIs) {
    const std::string three = encode_pnm(three_colours(), pnm_encoding::raw_ppm);
    const std::string grey = encode_pnm(grey_ramp(), pnm_encoding::raw_pgm);
    const std::string plain_three = run({}, three).out;
    const std::string plain_grey = run({}, grey).out;
    // The ramp's 256 levels just fill 8 bits a pixel, so with --colors 256 below it sits exactly
    // at the limit and must still be left alone.
    ASSERT_EQ(decode_raster(plain_grey).bits_per_pixel, 8);
    for (const auto& [args, image, plain] :
         std::vector<std::tuple<std::vector<std::string>, std::string, std::string>>{
             {{"--colors", "3"}, three, plain_three},
             {{"--colors", "256", "--no-dither"}, three, plain_three},
             {{"--gray"}, grey, plain_grey},
             {{"--gray", "--colors", "256"}, grey, plain_grey}}) {
        const child::result result = run(args, image);
        ASSERT_TRUE(result.exited_with(0)) << result.describe();
        // Comparing inside EXPECT_TRUE keeps raster bytes out of the failure message. The first
        // option and the argument count tell the cases apart: --colors with 2 or 3 arguments,
        // --gray with 1 or 3.
        EXPECT_TRUE(result.out == plain) << args[0] << " " << args.size();
    }
}

// A grey scan of 16 bits a sample and 1024 levels becomes 8 bits: at most 256 colours.
TEST_F(ColourOptions, GrayMakesA16BitScanAn8BitRaster) {
    test_image image{1024, 1, 65535, {}};
    // Steps of 64 keep all levels distinct and within maxval: the last is 1023 * 64 = 65472.
    for (pixval x = 0; x < 1024; ++x)
        image.pixels.push_back({x * 64, x * 64, x * 64});
    const child::result result = run({"--gray"}, encode_pnm(image, pnm_encoding::raw_pgm));
    ASSERT_TRUE(result.exited_with(0)) << result.describe();
    EXPECT_EQ(decode_raster(result.out).bits_per_pixel, 8);
}

// Without dithering, two colours of a grey ramp split it at one level: black below, white
// from there on, in every row.
TEST_F(ColourOptions, GrayTwoColoursWithoutDitherIsAThreshold) {
    const child::result result = run({"--gray", "--colors", "2", "--no-dither"},
                                     encode_pnm(grey_ramp(), pnm_encoding::raw_ppm));
    ASSERT_TRUE(result.exited_with(0)) << result.describe();
    const decoded_raster raster = decode_raster(result.out);
    ASSERT_EQ(raster.bits_per_pixel, 1);
    // Counts the black pixels, value 1, that open the first row. A row with no black gives 0 and
    // one with no white gives 256, and both fall outside the bounds below.
    int threshold = 0;
    while (threshold < 256 && raster.at(threshold, 0) == 1)
        ++threshold;
    EXPECT_GT(threshold, 64);
    EXPECT_LT(threshold, 192);
    // Rules out a pixel that flips back after the split, and a second row that splits elsewhere.
    // With a threshold of 128, columns 0 to 127 must be 1 and 128 to 255 must be 0 in both rows.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 256; ++x)
            EXPECT_EQ(raster.at(x, y), x < threshold ? 1u : 0u) << x << ", " << y;
}

TEST_F(ColourOptions, SameRasterOnEveryRun) {
    const std::string image = random_ppm(80, 60, 255, 7);
    // --quiet fills the same place in the arguments without turning dithering off, so both ways of
    // choosing pixels are covered.
    for (const char* dither : {"--no-dither", "--quiet"}) {
        const child::result first = run({"--colors", "40", dither}, image);
        const child::result second = run({"--colors", "40", dither}, image);
        ASSERT_TRUE(first.exited_with(0)) << first.describe();
        EXPECT_TRUE(first.out == second.out) << dither;
    }
}

// One line that names the option and what it expects, then the usage; exit status 2.
TEST_F(ColourOptions, BadOptionsAreUsageErrors) {
    const std::string colours = "ileafconv: option '--colors' ";
    const std::string expected = "a number of colours from 2 to 256";
    const std::string three = encode_pnm(three_colours(), pnm_encoding::raw_ppm);
    // "-5" must be taken as the value, not as another option, and "--colors=" has an empty value,
    // which differs from a missing one. In "-qx" only the unknown letter is named. "--colours" is
    // no prefix of "--colors", so it is not accepted as an abbreviation the way "--col" is.
    for (const auto& [args, message] :
         std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"--colors", "1"}, colours + "expects " + expected + ", found '1'"},
             {{"--colors", "257"}, colours + "expects " + expected + ", found '257'"},
             {{"--colors", "x"}, colours + "expects " + expected + ", found 'x'"},
             {{"--colors=16x"}, colours + "expects " + expected + ", found '16x'"},
             {{"--colors", "-5"}, colours + "expects " + expected + ", found '-5'"},
             {{"--colors="}, colours + "expects " + expected + ", found ''"},
             {{"--gray=1"}, "ileafconv: option '--gray' takes no value"},
             {{"--quiet=yes"}, "ileafconv: option '--quiet' takes no value"},
             {{"-qx"}, "ileafconv: unknown option '-x'"},
             {{"--colours", "16"}, "ileafconv: unknown option '--colours'"}}) {
        const child::result result = run(args, three);
        EXPECT_TRUE(result.exited_with(2)) << args[0] << ": " << result.describe();
        // Nothing may reach standard output before the options have been accepted.
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, message + "\n" + usage);
    }
    // The image's name after it, as getopt_long takes it: the value that is missing.
    const child::result missing =
        child::run({child::program(), dir.write("image.ppm", three), "--colors"});
    EXPECT_TRUE(missing.exited_with(2)) << missing.describe();
    EXPECT_EQ(missing.err, colours + "needs " + expected + "\n" + usage);
}

// decodes selects the direction: false turns the image into a raster, true turns the raster back
// into the image.
struct cluster_case {
    const char* name;
    const char* (*program)();
    bool decodes;
};

class Clustered : public testing::TestWithParam<cluster_case> {};

// -qo FILE: both options at once, before or after the input; -oFILE the value joined.
TEST_P(Clustered, ShortOptionsTogether) {
    child::temp_dir dir;
    const std::string image = encode_pnm(three_colours(), pnm_encoding::raw_ppm);
    // This raster serves both programs: it is the converter's expected output and the decoder's
    // input. The decoder must give back the very bytes of the original PPM, header included.
    const child::result raster = child::run({child::program(), dir.write("image.ppm", image)});
    ASSERT_TRUE(raster.exited_with(0)) << raster.describe();
    const std::string in = dir.write("in", GetParam().decodes ? raster.out : image);
    const std::string expected = GetParam().decodes ? image : raster.out;
    const std::string out = (dir.path() / "out").string();
    // In "-qo" + out the rest of the word after o is the file name, and "--" ends the options, so
    // what follows is the input. The second list relies on getopt_long accepting options after a
    // file name.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-qo", out, in}, {in, "-qo", out}, {"-q", "-o" + out, in}, {"-qo" + out, "--", in}}) {
        std::vector<std::string> argv = args;
        argv.insert(argv.begin(), GetParam().program());
        const child::result result = child::run(argv);
        EXPECT_TRUE(result.exited_with(0)) << args[0] << ": " << result.describe();
        EXPECT_EQ(result.err, "") << args[0];
        EXPECT_EQ(result.out, "") << args[0];
        EXPECT_TRUE(child::read_file(out) == expected) << args[0];
        // Without this a run that wrote nothing would pass on the file left by the run before it.
        // A missing file reads as empty and fails the comparison.
        std::filesystem::remove(out);
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, Clustered,
                         testing::Values(cluster_case{"ileafconv", child::program, false},
                                         cluster_case{"ileaf2pnm", child::decoder_program, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
