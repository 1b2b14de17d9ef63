// SPDX-License-Identifier: MIT
// The options for batch work, in both converters: -o FILE puts the output into FILE whole or
// not at all, and -q drops the progress line.
#include "child_process.h"
#include "sample_images.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string three_colours_ppm = encode_pnm(three_colours(), pnm_encoding::raw_ppm);

// A raster of 90031 bytes.
std::string large_ppm() {
    return encode_pnm(many_colours(), pnm_encoding::raw_ppm);
}

std::set<std::string> files_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

mode_t current_umask() {
    const mode_t mask = umask(022);
    umask(mask);
    return mask;
}

// ileafconv turns an image into its raster; ileaf2pnm turns that raster back into the image.
struct converter {
    const char* name;
    const char* (*program)();
    bool decodes;         // reads a raster, made from the image by ileafconv
    std::string progress; // what it writes on standard error when it succeeds
};

class BatchOptions : public testing::Test {
  protected:
    BatchOptions() { fs::create_directory(out_dir); }

    // The raster ileafconv writes to standard output for this image.
    std::string raster_of(const std::string& image) const {
        const child::result plain = child::run({child::program(), dir.write("image", image)});
        EXPECT_TRUE(plain.exited_with(0)) << plain.describe();
        return plain.out;
    }

    child::temp_dir dir;
    const fs::path out_dir = dir.path() / "out";
    const fs::path out_file = out_dir / "picture";
};

class Converter : public BatchOptions, public testing::WithParamInterface<converter> {
  protected:
    // What the converter reads and what it should write for the three-colour image.
    std::string input() const { return GetParam().decodes ? raster : three_colours_ppm; }
    std::string output() const { return GetParam().decodes ? three_colours_ppm : raster; }

    const std::string raster = raster_of(three_colours_ppm);
};

// Every spelling of the option, with an old file in the way and standard output on a full
// device that would have failed the conversion.
TEST_P(Converter, OutputFileReplacesTheOldOneAndLeavesStandardOutputAlone) {
    const fs::path in = dir.write("in", input());
    const std::vector<std::vector<std::string>> spellings = {
        {"-o", out_file}, {"--output=" + out_file.string()}, {"--output", out_file}};
    for (const auto& spelling : spellings) {
        dir.write("out/picture", "an old file");
        std::vector<std::string> argv = {GetParam().program(), in};
        argv.insert(argv.begin() + 1, spelling.begin(), spelling.end());
        const child::result result = child::run(argv, {.output = "/dev/full"});
        EXPECT_TRUE(result.exited_with(0)) << spelling[0] << ": " << result.describe();
        EXPECT_EQ(result.err, GetParam().progress) << spelling[0];
        EXPECT_TRUE(child::read_file(out_file) == output()) << spelling[0];
        EXPECT_EQ(files_in(out_dir), std::set<std::string>{"picture"}) << spelling[0];
        struct stat status {};
        ASSERT_EQ(stat(out_file.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0666 & ~current_umask()) << spelling[0];
    }
}

TEST_P(Converter, OutputFileInAMissingDirectoryIsNotCreated) {
    const fs::path in = dir.write("in", input());
    const fs::path missing = dir.path() / "missing" / "picture";
    const child::result result = child::run({GetParam().program(), "-o", missing, in});
    EXPECT_TRUE(result.exited_with(1)) << result.describe();
    EXPECT_EQ(result.err, std::string(GetParam().name) + ": " + missing.string() +
                              ": cannot create: No such file or directory\n");
    EXPECT_FALSE(fs::exists(missing.parent_path()));
}

TEST_P(Converter, QuietDropsTheProgressLineButNotErrors) {
    const child::result quiet = child::run({GetParam().program(), "-q", dir.write("in", input())});
    EXPECT_TRUE(quiet.exited_with(0)) << quiet.describe();
    EXPECT_EQ(quiet.err, "");
    EXPECT_TRUE(quiet.out == output());

    const fs::path missing = dir.path() / "missing";
    const child::result failed = child::run({GetParam().program(), "--quiet", missing});
    EXPECT_TRUE(failed.exited_with(1)) << failed.describe();
    EXPECT_EQ(failed.err, std::string(GetParam().name) + ": " + missing.string() +
                              ": cannot open: No such file or directory\n");
}

INSTANTIATE_TEST_SUITE_P(
    BatchOptions, Converter,
    testing::Values(converter{"ileafconv", child::program, false,
                              "(Computing colormap...  Done.  3 colors found.)\n"},
                    converter{"ileaf2pnm", child::decoder_program, true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct failure_case {
    const char* name;
    const char* (*program)();
    bool decodes;              // reads the raster ileafconv makes of `image`, cut short by `cut`
    std::string image;         // the input, or what the raster is made of
    std::size_t cut = 0;       // bytes cut off the end of the raster
    bool piped = false;        // the input comes through a pipe rather than as a named file
    bool size_limited = false; // the file may not grow beyond 10 KiB: its writes fail
    std::string message; // "FILE" stands for the output file when size_limited, else the input
};

class OutputFailure : public BatchOptions, public testing::WithParamInterface<failure_case> {};

TEST_P(OutputFailure, KeepsTheOldFileAndLeavesNoTemporaryFile) {
    const failure_case& c = GetParam();
    std::string input = c.image;
    if (c.decodes) {
        input = raster_of(c.image);
        input.resize(input.size() - c.cut);
    }
    const std::string in = dir.write("in", input);
    dir.write("out/picture", "an old file");
    std::vector<std::string> argv = {c.program(), "-o", out_file};
    if (!c.piped) argv.push_back(in);
    if (c.size_limited) // SIGXFSZ ignored, so that a write beyond the limit fails
        argv.insert(argv.begin(),
                    {"/bin/sh", "-c", "ulimit -f 20 && trap '' XFSZ && exec \"$@\"", "sh"});
    const child::result result =
        c.piped ? child::run(argv, {.piped_input = input}) : child::run(argv);
    EXPECT_TRUE(result.exited_with(1)) << result.describe();
    EXPECT_EQ(result.out, "");
    std::string message = c.message;
    if (const std::size_t file = message.find("FILE"); file != std::string::npos)
        message.replace(file, 4, c.size_limited ? out_file.string() : in);
    ASSERT_GE(result.err.size(), message.size()) << result.err;
    EXPECT_EQ(result.err.substr(result.err.size() - message.size()), message);
    EXPECT_EQ(child::read_file(out_file), "an old file");
    EXPECT_EQ(files_in(out_dir), std::set<std::string>{"picture"});
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    BatchOptions, OutputFailure,
    testing::Values(
        failure_case{.name = "bad_input", .program = child::program, .decodes = false,
                     .image = "P6 1 1 0\n",
                     .message = "ileafconv: FILE: the maxval at byte offset 7 is 0: "
                                "expected 1 to 65535\n"},
        failure_case{.name = "write_fails", .program = child::program, .decodes = false,
                     .image = large_ppm(), .size_limited = true,
                     .message = "ileafconv: FILE: cannot write the raster: File too large\n"},
        // The rows before the fault have gone into the temporary file.
        failure_case{.name = "decoder_bad_raster_in_a_pipe", .program = child::decoder_program,
                     .decodes = true, .image = large_ppm(), .cut = 4, .piped = true,
                     .message = "ileaf2pnm: standard input: the pixel data ends in row 100 of "
                                "100, after 896 of its 900 bytes at byte offset 90027\n"},
        failure_case{.name = "decoder_write_fails", .program = child::decoder_program,
                     .decodes = true, .image = large_ppm(), .size_limited = true,
                     .message = "ileaf2pnm: FILE: cannot write the image: File too large\n"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

} // namespace
