// SPDX-License-Identifier: MIT
// The built ileafconv, run as a user runs it: input choice, exit statuses, messages, progress
// line and the depth each colour count gives.
#include "child_process.h"
#include "decoded_raster.h"
#include "sample_images.h"
#include "test_image.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Launches ileafconv through child::run and compares its exit status, standard output and standard
// error with what each case expects. The tests share the Program fixture, whose run() puts the
// program path before the arguments and the standard input bytes in a file; InputChoice, Failure
// and Depth add a table of cases to it. Where a raster is decoded, the exit status or the output
// size is asserted first, so that decode_raster is not handed the output of a failed run. The
// constants below are texts and input that the tables and test bodies draw on.
const std::string usage = "usage: ileafconv [ppmfile]\n";
// The whole of standard error for a successful run on three_colours_ppm, so a stray warning fails
// the comparison too.
const std::string three_colours_progress = "(Computing colormap...  Done.  3 colors found.)\n";

const std::string three_colours_ppm = encode_pnm(three_colours(), pnm_encoding::raw_ppm);

// Base of the parameterised fixtures below. GoogleTest builds a new fixture object for each test,
// so each one has its own `dir`.
class Program : public testing::Test {
  protected:
    // Runs ileafconv with the arguments and with these bytes in a file on standard input;
    // standard output goes to `output` when that is given.
    child::result run(std::vector<std::string> args, const std::string& standard_input = "",
                      const std::filesystem::path& output = {}) const {
        // The list is a copy, so putting the program path in front leaves the caller's table of
        // arguments alone: {"-x"} reaches the child as the path, then "-x".
        args.insert(args.begin(), child::program());
        // The file is written even when there are no bytes, so a child that reads standard input
        // then finds an empty file. Its name is the same for each run; tests that write files of
        // their own use other names, such as "in.ppm".
        return child::run(args,
                          {.input = dir.write("standard_input", standard_input), .output = output});
    }

    child::temp_dir dir;
};

// ---- choosing the input ----

struct input_case {
    const char* name;
    std::vector<std::string> args; // "FILE" stands for a file holding the image
    bool image_on_stdin;
};

// WithParamInterface and not TestWithParam: the latter brings in testing::Test itself, which
// Program already derives from, and there would be two of it.
class InputChoice : public Program, public testing::WithParamInterface<input_case> {};

TEST_P(InputChoice, ConvertsTheImage) {
    const input_case& c = GetParam();
    // Written for the standard input cases as well, which simply do not name it.
    const std::string file = dir.write("in.ppm", three_colours_ppm).string();
    std::vector<std::string> args = c.args;
    // Only an argument that is exactly "FILE" is replaced here; the Failure test also replaces it
    // inside longer arguments.
    for (std::string& arg : args)
        if (arg == "FILE") arg = file;
    // When the image is in the named file, standard input holds bytes that are no valid image, so
    // a program that read the wrong source could not give the expected raster.
    const child::result result =
        run(args, c.image_on_stdin ? three_colours_ppm : "P6 junk that is never read");
    EXPECT_TRUE(result.exited_with(0)) << result.describe();
    EXPECT_EQ(result.err, three_colours_progress);
    // 31 bytes of header and 768 of palette leave 8 for the padded rows of indices. Asserted, so
    // that output of another size ends the test before it is decoded.
    ASSERT_EQ(result.out.size(), 807u);
    const decoded_raster raster = decode_raster(result.out);
    EXPECT_EQ(raster.bits_per_pixel, 8);
    EXPECT_EQ(raster.at(0, 0), 0xFF0000u);
    EXPECT_EQ(raster.at(2, 1), 0xFF0000u);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Program, InputChoice,
                         testing::Values(input_case{"named_file", {"FILE"}, false},
                                         input_case{"standard_input", {}, true},
                                         input_case{"dash_is_standard_input", {"-"}, true},
                                         input_case{"file_after_end_of_options", {"--", "FILE"},
                                                    false}),
                         [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(Program, ReadsStandardInputFromAPipeAsFromAFile) {
    // Larger than a pipe's buffer, so that the reader sees short reads.
    const std::string ppm = encode_pnm(many_colours(), pnm_encoding::raw_ppm);
    // Calls child::run itself, as the fixture's run() would put the bytes in a file.
    const child::result from_pipe = child::run({child::program()}, {.piped_input = ppm});
    const child::result from_file = run({dir.write("in.ppm", ppm).string()});
    EXPECT_TRUE(from_pipe.exited_with(0)) << from_pipe.describe();
    EXPECT_EQ(from_pipe.err, from_file.err);
    // 31 bytes of header and 90000 of colour planes make 90031. There is no room for a 768-byte
    // palette, so this also shows that the raster is a 24-bit one.
    EXPECT_EQ(from_pipe.out.size(), 31u + 100u * 3u * 300u);
    // Compared with == inside EXPECT_TRUE, as EXPECT_EQ would print both long binary strings on a
    // mismatch.
    EXPECT_TRUE(from_pipe.out == from_file.out);
}

// ---- failures: one line on stderr, nothing on stdout ----
// Refused input is in bad_input_test.cpp, images too large or costly in
// resource_limits_test.cpp, output that cannot be written in output_faults_test.cpp.

struct failure_case {
    const char* name;
    std::vector<std::string> args; // "FILE" a file holding input, "DIR" the test's directory
    std::string input;             // the bytes of FILE, and of standard input
    // In the table, 2 goes with a wrong command line and 1 with input that cannot be opened or
    // read.
    int exit_status;
    std::string err; // the whole of standard error; "DIR"/"FILE" stand for those paths
};

class Failure : public Program, public testing::WithParamInterface<failure_case> {};

// Replaces each occurrence from left to right. The search goes on after the inserted text, so a
// `to` that contains `from` is not replaced again and the loop ends. `from` must not be empty: an
// empty string is found at every position, and the text would grow without end.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST_P(Failure, ExitsWithOneLineAndNoOutput) {
    const failure_case& c = GetParam();
    const std::string file = dir.write("in.ppm", c.input).string();
    const std::string dir_path = dir.path().string();
    std::vector<std::string> args = c.args;
    // Works inside an argument too: "DIR/missing.ppm" becomes the directory's path followed by
    // "/missing.ppm", a file that the test has not written.
    for (std::string& arg : args)
        arg = replaced(replaced(arg, "FILE", file), "DIR", dir_path);
    // Standard input gets the same bytes as the file, so the one table serves both the cases that
    // name a file and those that do not.
    const child::result result = run(args, c.input);
    EXPECT_TRUE(result.exited_with(c.exit_status)) << result.describe();
    EXPECT_EQ(result.out, "");
    // The message goes through the same replacements as the arguments, since the paths differ from
    // run to run. Comparing the whole text also shows that no progress line came before the
    // failure.
    EXPECT_EQ(result.err, replaced(replaced(c.err, "FILE", file), "DIR", dir_path));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Program, Failure,
    testing::Values(
        failure_case{"two_arguments", {"FILE", "FILE"}, three_colours_ppm, 2, usage},
        failure_case{"two_arguments_first_missing_is_opened_first", {"DIR/missing.ppm", "FILE"},
                     three_colours_ppm, 1,
                     "ileafconv: DIR/missing.ppm: cannot open: No such file or directory\n"},
        failure_case{"dash_file_name_after_end_of_options", {"--", "-missing"}, "", 1,
                     "ileafconv: -missing: cannot open: No such file or directory\n"},
        failure_case{"unknown_option", {"-x"}, three_colours_ppm, 2,
                     "ileafconv: unknown option '-x'\n" + usage},
        failure_case{
            "empty_standard_input", {}, "", 1,
            "ileafconv: standard input: the input is empty: expected PNM (P1 to P7), PNG, JPEG, GIF, "
            "TIFF, WebP or an Interleaf raster\n"},
        failure_case{"image_of_a_format_not_read", {"FILE"}, "BM\x36\x00\x00\x00", 1,
                     "ileafconv: FILE: a BMP image at byte offset 0, which ileafconv does not "
                     "read: expected PNM (P1 to P7), PNG, JPEG, GIF, TIFF, WebP or an Interleaf raster\n"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// ---- colour count, depth and progress line ----

struct depth_case {
    int colours;
    int bits_per_pixel;
    // The colour count in the raster's header, which is filled in at 8 bits per pixel only: 2
    // colours give 0, 3 give 3, 256 give 256 and 257 give 0 again.
    int count_field;
    // Beyond 256 colours the text says 257 whatever the real number, so the cases of 257 and 1000
    // colours expect the same line.
    std::string progress;
};

class Depth : public Program, public testing::WithParamInterface<depth_case> {};

TEST_P(Depth, FollowsTheColourCount) {
    const depth_case& c = GetParam();
    const test_image image = image_with_colours(c.colours);
    const child::result result = run({}, encode_pnm(image, pnm_encoding::raw_ppm));
    ASSERT_TRUE(result.exited_with(0)) << result.describe();
    EXPECT_EQ(result.err, c.progress);
    const decoded_raster raster = decode_raster(result.out);
    // The test image is a single row with as many pixels as colours. With 0 colours the raster is
    // 0 wide and still 1 high.
    EXPECT_EQ(raster.width, c.colours);
    EXPECT_EQ(raster.height, 1);
    EXPECT_EQ(raster.bits_per_pixel, c.bits_per_pixel);
    EXPECT_EQ(raster.colour_count, c.count_field);
}

// The line for images of at most 256 colours. The noun does not change with the number: 1 gives "1
// colors found."
std::string colours_found(int n) {
    return "(Computing colormap...  Done.  " + std::to_string(n) + " colors found.)\n";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Program, Depth,
    testing::Values(
        depth_case{0, 1, 0, colours_found(0)}, depth_case{1, 1, 0, colours_found(1)},
        depth_case{2, 1, 0, colours_found(2)}, depth_case{3, 8, 3, colours_found(3)},
        depth_case{256, 8, 256, colours_found(256)},
        depth_case{257, 24, 0,
                   "(Computing colormap...  Done.  24-bit true color 257 color image.)\n"},
        depth_case{1000, 24, 0,
                   "(Computing colormap...  Done.  24-bit true color 257 color image.)\n"}),
    [](const auto& info) { return std::to_string(info.param.colours) + "_colours"; });
// clang-format on

TEST_F(Program, SingleColourGivesOnlyZeroBits) {
    // One colour on 19 x 3 = 57 pixels. The width is no multiple of 8, so each row of bits ends in
    // a partly used byte.
    test_image image{19, 3, 255, std::vector<pixel>(19 * 3, pixel{40, 50, 60})};
    const child::result result = run({}, encode_pnm(image, pnm_encoding::plain_ppm));
    ASSERT_TRUE(result.exited_with(0)) << result.describe();
    const decoded_raster raster = decode_raster(result.out);
    ASSERT_EQ(raster.bits_per_pixel, 1);
    EXPECT_EQ(raster.pixels, std::vector<std::uint32_t>(19 * 3, 0));
}

TEST_F(Program, PbmBlackStaysTheOneBits) {
    const child::result result = run({}, "P1 10 1 1010101010");
    ASSERT_TRUE(result.exited_with(0)) << result.describe();
    // Past the 31 header bytes, the ten bits 10101010 10 fill AA and the top two bits of the next
    // byte, whose other six are 0: 80. Two bytes are an even count already, so no padding follows.
    EXPECT_EQ(result.out.substr(31), std::string("\xAA\x80", 2));
}

// ---- options ----

TEST_F(Program, HelpPrintsUsageWithEveryOptionAndExitsZero) {
    for (const char* option : {"--help", "-h"}) {
        const child::result result = run({option});
        EXPECT_TRUE(result.exited_with(0)) << option << ": " << result.describe();
        // Help opens with a longer usage text than the `usage` constant that ends the error
        // messages, so the two are checked apart.
        EXPECT_TRUE(result.out.starts_with(
            "usage: ileafconv [-q] [-o FILE] [--background '#rrggbb'] [--colors N] [--no-dither]\n"
            "                 [--gray] [--] [ppmfile]\n"))
            << option << ": " << result.out;
        // These long forms must appear somewhere in the help, whichever of the two spellings asked
        // for it.
        for (const char* described :
             {"--output=FILE", "--quiet", "--help", "--version", "--background=#rrggbb",
              "--colors=N", "--no-dither", "--gray"})
            EXPECT_NE(result.out.find(described), std::string::npos) << option << ": " << described;
        // Help that was asked for goes to standard output, while the usage text after a wrong
        // command line goes to standard error.
        EXPECT_EQ(result.err, "") << option;
    }
}

// A background that is not '#rrggbb' is a usage error that says what was expected.
TEST_F(Program, BackgroundMustBeAColourInHexadecimal) {
    const std::string expected = "a colour '#rrggbb' (such as '#ffffff')";
    // The values are wrong by being a word, too short, not hexadecimal, too long and empty. The
    // last case has no value at all, which gives "needs" and no "found" part.
    for (const auto& [args, message] :
         std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"--background", "white"}, " expects " + expected + ", found 'white'"},
             {{"--background=#fffff"}, " expects " + expected + ", found '#fffff'"},
             {{"--background=#12345g"}, " expects " + expected + ", found '#12345g'"},
             {{"--background", "#1234567"}, " expects " + expected + ", found '#1234567'"},
             {{"--background="}, " expects " + expected + ", found ''"},
             {{"--background"}, " needs " + expected}}) {
        // The image on standard input is a good one, so the failure can come from the option
        // alone.
        const child::result result = run(args, three_colours_ppm);
        EXPECT_TRUE(result.exited_with(2)) << result.describe();
        EXPECT_EQ(result.out, "");
        // The option is named without its value, also when it was written as "--background=...".
        EXPECT_EQ(result.err, "ileafconv: option '--background'" + message + "\n" + usage);
    }
    // Upper and lower case digits may be mixed in one colour.
    const child::result accepted = run({"--background", "#A0b0C0"}, three_colours_ppm);
    EXPECT_TRUE(accepted.exited_with(0)) << accepted.describe() << accepted.err;
}

TEST_F(Program, VersionPrintsNameVersionAndLicenceAndExitsZero) {
    const child::result result = run({"--version"});
    EXPECT_TRUE(result.exited_with(0)) << result.describe();
    // ILEAFCONV_VERSION must be a string literal, as it is joined here to its neighbours by the
    // compiler.
    EXPECT_TRUE(result.out.starts_with("ileafconv " ILEAFCONV_VERSION "\n")) << result.out;
    EXPECT_NE(result.out.find("License: MIT"), std::string::npos) << result.out;
    EXPECT_EQ(result.err, "");
}

} // namespace
