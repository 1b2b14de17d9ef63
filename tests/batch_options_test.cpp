// SPDX-License-Identifier: MIT
// The options for batch work: -o FILE puts the raster into FILE whole or not at all, and -q
// drops the progress line.
#include "child_process.h"
#include "test_image.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string progress = "(Computing colormap...  Done.  3 colors found.)\n";
const std::string three_colours_ppm = encode_pnm(
    test_image{3, 1, 255, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}}, pnm_encoding::raw_ppm);

// 300 x 100 pixels of 30000 colours: a raster of 90031 bytes.
std::string large_ppm() {
    test_image image = image_with_colours(300 * 100);
    image.width = 300;
    image.height = 100;
    return encode_pnm(image, pnm_encoding::raw_ppm);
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

class BatchOptions : public testing::Test {
  protected:
    BatchOptions() { fs::create_directory(out_dir); }

    // The raster the program writes to standard output for this image.
    std::string raster_of(const std::string& image) const {
        const child::result plain = child::run({child::program(), dir.write("in.ppm", image)});
        EXPECT_TRUE(plain.exited_with(0)) << plain.describe();
        return plain.out;
    }

    child::temp_dir dir;
    const fs::path out_dir = dir.path() / "out";
    const fs::path out_file = out_dir / "picture.leaf";
};

// Every spelling of the option, with an old file in the way and standard output on a full
// device that would have failed the conversion.
TEST_F(BatchOptions, OutputFileReplacesTheOldOneAndLeavesStandardOutputAlone) {
    const std::string expected = raster_of(three_colours_ppm);
    const fs::path in = dir.write("in.ppm", three_colours_ppm);
    const std::vector<std::vector<std::string>> spellings = {
        {"-o", out_file}, {"--output=" + out_file.string()}, {"--output", out_file}};
    for (const auto& spelling : spellings) {
        dir.write("out/picture.leaf", "an old file");
        std::vector<std::string> argv = {child::program(), in};
        argv.insert(argv.begin() + 1, spelling.begin(), spelling.end());
        const child::result result = child::run(argv, {.output = "/dev/full"});
        EXPECT_TRUE(result.exited_with(0)) << spelling[0] << ": " << result.describe();
        EXPECT_EQ(result.err, progress) << spelling[0];
        EXPECT_TRUE(child::read_file(out_file) == expected) << spelling[0];
        EXPECT_EQ(files_in(out_dir), std::set<std::string>{"picture.leaf"}) << spelling[0];
        struct stat status {};
        ASSERT_EQ(stat(out_file.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0666 & ~current_umask()) << spelling[0];
    }
}

struct failure_case {
    const char* name;
    std::string input;
    bool file_size_limited; // the file may not grow beyond 10 KiB: its writes fail
    std::string message;    // "OUT" stands for the output file, "IN" for the input
};

class OutputFailure : public BatchOptions, public testing::WithParamInterface<failure_case> {};

TEST_P(OutputFailure, KeepsTheOldFileAndLeavesNoTemporaryFile) {
    const failure_case& c = GetParam();
    const std::string in = dir.write("in.ppm", c.input);
    dir.write("out/picture.leaf", "an old file");
    std::vector<std::string> argv = {child::program(), "-o", out_file, in};
    if (c.file_size_limited) // SIGXFSZ ignored, so that a write beyond the limit fails
        argv.insert(argv.begin(),
                    {"/bin/sh", "-c", "ulimit -f 20 && trap '' XFSZ && exec \"$@\"", "sh"});
    const child::result result = child::run(argv);
    EXPECT_TRUE(result.exited_with(1)) << result.describe();
    EXPECT_EQ(result.out, "");
    std::string message = c.message;
    message.replace(message.find("FILE"), 4, c.file_size_limited ? out_file.string() : in);
    ASSERT_GE(result.err.size(), message.size()) << result.err;
    EXPECT_EQ(result.err.substr(result.err.size() - message.size()), message);
    EXPECT_EQ(child::read_file(out_file), "an old file");
    EXPECT_EQ(files_in(out_dir), std::set<std::string>{"picture.leaf"});
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    BatchOptions, OutputFailure,
    testing::Values(
        failure_case{"bad_input", "P6 1 1 0\n", false,
                     "ileafconv: FILE: the maxval at byte offset 7 is 0: expected 1 to 65535\n"},
        failure_case{"write_fails", large_ppm(), true,
                     "ileafconv: FILE: cannot write the raster: File too large\n"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(BatchOptions, OutputFileInAMissingDirectoryIsNotCreated) {
    const fs::path in = dir.write("in.ppm", three_colours_ppm);
    const fs::path missing = dir.path() / "missing" / "picture.leaf";
    const child::result result = child::run({child::program(), "-o", missing, in});
    EXPECT_TRUE(result.exited_with(1)) << result.describe();
    EXPECT_EQ(result.err,
              "ileafconv: " + missing.string() + ": cannot create: No such file or directory\n");
    EXPECT_FALSE(fs::exists(missing.parent_path()));
}

TEST_F(BatchOptions, QuietDropsTheProgressLineButNotErrors) {
    const std::string expected = raster_of(three_colours_ppm);
    const child::result quiet =
        child::run({child::program(), "-q", dir.write("in.ppm", three_colours_ppm)});
    EXPECT_TRUE(quiet.exited_with(0)) << quiet.describe();
    EXPECT_EQ(quiet.err, "");
    EXPECT_TRUE(quiet.out == expected);

    const fs::path missing = dir.path() / "missing.ppm";
    const child::result failed = child::run({child::program(), "--quiet", missing});
    EXPECT_TRUE(failed.exited_with(1)) << failed.describe();
    EXPECT_EQ(failed.err,
              "ileafconv: " + missing.string() + ": cannot open: No such file or directory\n");
}

} // namespace
