// SPDX-License-Identifier: MIT
// The built ileaf2pnm, run as a user runs it: the input it reads, the options, and what a
// person sees when the raster is malformed or the output cannot be written.
#include "child_process.h"
#include "raster_header.h"
#include "test_image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// A 24-bit raster of width 1 and the given height: each row is the planes 10, 20 and 30,
// each padded with one byte.
std::string true_colour_raster(int height) {
    std::string raster = raster_header({.width = 1, .height = height});
    // The s suffix keeps all six bytes of a row: as a plain C string the literal would end at its
    // first zero, after 0x0A.
    for (int y = 0; y < height; ++y)
        raster += "\x0A\x00\x14\x00\x1E\x00"s;
    return raster;
}

// The image ileaf2pnm makes of that raster.
std::string true_colour_image(int height) {
    const test_image image{1, height, 255, std::vector<pixel>(std::size_t(height), {10, 20, 30})};
    return encode_pnm(image, pnm_encoding::raw_ppm);
}

// Runs the decoder with its standard input either a regular file or a pipe. The tests need both,
// as the decoder checks a file whole before it writes but decodes a pipe as it arrives.
class Ileaf2pnm : public testing::Test {
  protected:
    // Standard input is a regular file here even when the test gives no text for it; it is then an
    // empty file, so a run that should read a named file gets nothing from elsewhere.
    child::result run(std::vector<std::string> args, const std::string& standard_input = "",
                      const std::filesystem::path& output = {}) const {
        args.insert(args.begin(), child::decoder_program());
        return child::run(args,
                          {.input = dir.write("standard_input", standard_input), .output = output});
    }
    // No file argument is passed, so the raster can reach the decoder only through the pipe.
    child::result run_piped(const std::string& raster) const {
        return child::run({child::decoder_program()}, {.piped_input = raster});
    }

    child::temp_dir dir;
};

TEST_F(Ileaf2pnm, ReadsTheNamedFileStandardInputOrDash) {
    const std::string raster = true_colour_raster(3);
    const std::string file = dir.write("in.leaf", raster).string();
    const std::string dash_file = dir.write("-x.leaf", raster).string();
    const std::vector<std::vector<std::string>> ways = {{file}, {}, {"-"}, {"--", dash_file}};
    for (const auto& args : ways) {
        // Standard input holds the raster only for the ways that should read it. For a named file
        // it is empty, so a correct image shows that the file itself was read. The test for no
        // arguments comes first, since args[0] does not exist then.
        const child::result result = run(args, args.empty() || args[0] == "-" ? raster : "");
        EXPECT_TRUE(result.exited_with(0)) << result.describe() << result.err;
        EXPECT_EQ(result.out, true_colour_image(3));
        EXPECT_EQ(result.err, "");
    }
}

// A malformed file leaves nothing on standard output, wherever the fault lies: the file is
// checked whole before the image is written.
TEST_F(Ileaf2pnm, MalformedFileWritesNothing) {
    // The whole raster is 31 + 6 * 40 = 271 bytes. The first case cuts it inside the header; the
    // second keeps the header, 39 full rows and one byte of row 40, which is 31 + 234 + 1 = 266
    // bytes, the offset in its message.
    const std::string whole = true_colour_raster(40);
    const struct {
        std::string raster;
        std::string message;
    } cases[] = {
        {whole.substr(0, 12), "the header ends after 12 of its 31 bytes at byte offset 12"},
        {whole.substr(0, 31 + 6 * 39 + 1),
         "the pixel data ends in row 40 of 40, after 1 of its 6 bytes at byte offset 266"},
    };
    for (const auto& c : cases) {
        const auto file = dir.write("bad.leaf", c.raster);
        // The same bytes go in once by name and once as a regular file on standard input; both can
        // be checked whole, so both must leave the output empty.
        for (const auto& result : {run({file.string()}), run({}, c.raster)}) {
            EXPECT_TRUE(result.exited_with(1)) << result.describe();
            EXPECT_EQ(result.out, "");
            // The two runs share one check and differ in what the message calls the input, so the
            // subject is taken from the message before the full line is compared.
            const std::string subject = result.err.find(file.string()) != std::string::npos
                                            ? file.string()
                                            : "standard input";
            EXPECT_EQ(result.err, "ileaf2pnm: " + subject + ": " + c.message + "\n");
        }
    }
}

// A pipe is decoded as it arrives: the rows before the fault are out, and the message says
// that the image is incomplete.
TEST_F(Ileaf2pnm, TruncatedPipeSaysTheImageIsIncomplete) {
    // Longer than a pipe's buffer.
    const int height = 65535;
    const std::string raster = true_colour_raster(height);
    // The whole is 31 + 6 * 65535 = 393241 bytes. Dropping 4 leaves 393237, with 2 of the last
    // row's 6 bytes.
    const child::result result = run_piped(raster.substr(0, raster.size() - 4));
    EXPECT_TRUE(result.exited_with(1)) << result.describe();
    EXPECT_EQ(result.err, "ileaf2pnm: standard input: the pixel data ends in row 65535 of "
                          "65535, after 2 of its 6 bytes at byte offset 393237; the image on "
                          "standard output is incomplete\n");
    const std::string image = true_colour_image(height);
    // A row of this raw PPM is one pixel of 3 bytes, so all but the last row must be out, behind a
    // header that still gives the full height.
    EXPECT_EQ(result.out, image.substr(0, image.size() - 3));

    // One byte short of the 31-byte header.
    const child::result bad_header = run_piped(raster.substr(0, 30));
    EXPECT_TRUE(bad_header.exited_with(1)) << bad_header.describe();
    EXPECT_EQ(bad_header.out, "") << "the header is checked before anything is written";
}

// 65535 x 65535 at 24 bits claims 12 GiB of pixel data; a few bytes follow.
TEST_F(Ileaf2pnm, HeaderBombFailsAtOnceInLittleMemory) {
    // One row needs at least 3 * 65535 = 196605 bytes, so the 11 bytes after the header end inside
    // row 1.
    const std::string bomb = raster_header({.width = 65535, .height = 65535}) + "a few bytes";
    const auto file = dir.write("bomb.leaf", bomb);
    for (const auto& result : {run({file.string()}), run_piped(bomb)}) {
        EXPECT_TRUE(result.exited_with(1)) << result.describe();
        // The bounds are 5 seconds and 64 MiB of resident memory, far below the claimed size: a
        // decoder that filled a buffer for the whole image would exceed the second.
        EXPECT_LT(result.elapsed.count(), 5.0);
        EXPECT_LT(result.max_rss_kib, 64 * 1024);
        EXPECT_NE(result.err.find("the pixel data ends in row 1 of 65535"), std::string::npos)
            << result.err;
    }
}

TEST_F(Ileaf2pnm, FullOutputIsAnError) {
    // On Linux /dev/full opens normally and fails each write for lack of space. Five rows make an
    // image of a few bytes, which can sit in a buffer until it is flushed, so a failure that late
    // must also reach the exit status.
    const child::result result =
        run({dir.write("in.leaf", true_colour_raster(5)).string()}, "", "/dev/full");
    EXPECT_TRUE(result.exited_with(1)) << result.describe();
    EXPECT_EQ(result.err,
              "ileaf2pnm: standard output: cannot write the image: No space left on device\n");
}

TEST_F(Ileaf2pnm, MissingFileIsNamed) {
    // The path is only composed, never written, so opening it fails. The expected text ends with
    // the system's own words for that error.
    const std::string missing = (dir.path() / "missing.leaf").string();
    const child::result result = run({missing});
    EXPECT_TRUE(result.exited_with(1)) << result.describe();
    EXPECT_EQ(result.err, "ileaf2pnm: " + missing + ": cannot open: No such file or directory\n");
}

// Help and version exit with 0 and write to standard output. A wrong command line exits with 2,
// apart from the 1 that the other tests expect for bad input or failed output.
TEST_F(Ileaf2pnm, Options) {
    for (const char* option : {"-h", "--help"}) {
        const child::result help = run({option});
        EXPECT_TRUE(help.exited_with(0)) << option << ": " << help.describe();
        EXPECT_TRUE(
            help.out.starts_with("usage: ileaf2pnm [-q] [-o FILE] [--png] [--] [leaffile]\n"))
            << option << ": " << help.out;
        for (const char* described : {"--output=FILE", "--quiet", "--help", "--version", "--png"})
            EXPECT_NE(help.out.find(described), std::string::npos) << option << ": " << described;
    }
    const child::result version = run({"--version"});
    EXPECT_TRUE(version.exited_with(0)) << version.describe();
    // The version macro has to be a string literal, as it is joined to its neighbours at compile
    // time.
    EXPECT_TRUE(version.out.starts_with("ileaf2pnm " ILEAFCONV_VERSION "\n")) << version.out;
    EXPECT_NE(version.out.find("License: MIT"), std::string::npos) << version.out;

    const std::string usage = "usage: ileaf2pnm [leaffile]\n";
    // The test creates neither file, yet expects the usage line and status 2 rather than an error
    // about opening one: the arguments are counted first.
    const child::result two_files = run({"a.leaf", "b.leaf"});
    EXPECT_TRUE(two_files.exited_with(2)) << two_files.describe();
    EXPECT_EQ(two_files.err, usage);
    const child::result unknown = run({"-x"});
    EXPECT_TRUE(unknown.exited_with(2)) << unknown.describe();
    // An unknown option is named on a line of its own before the usage line, while too many files
    // give the usage line alone.
    EXPECT_EQ(unknown.err, "ileaf2pnm: unknown option '-x'\n" + usage);
}

} // namespace
