// SPDX-License-Identifier: MIT
// Inputs built to cost time or memory: a header's claim must cost nothing until the data
// arrives, and an endless number must not be read to its end before it is refused. The
// program runs as a child, and its time and peak resident size come from wait4.
#include "child_process.h"

#include <tollax/tollax.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Generous bounds for a shared machine: each of these refusals takes a few milliseconds
// and a few MiB.
constexpr double time_bound_seconds = 5;
constexpr long rss_bound_kib = 64 * 1024;

// head, then `count` copies of `fill`, then tail. The file is written piece by piece: this
// process is the one that forks the program, and whatever it holds in memory when it forks
// counts towards the child's peak resident size.
struct costly_input {
    const char* name;
    std::string head;
    std::size_t count;
    char fill;
    std::string tail;
    const char* says;
};

std::ostream& operator<<(std::ostream& out, const costly_input& c) {
    return out << c.name;
}

std::filesystem::path write_input(const child::temp_dir& dir, const costly_input& input) {
    const auto file = dir.path() / "image";
    std::ofstream out(file, std::ios::binary);
    out << input.head;
    const std::string chunk(64 * 1024, input.fill);
    for (std::size_t left = input.count; left > 0; left -= std::min(left, chunk.size()))
        out.write(chunk.data(), std::streamsize(std::min(left, chunk.size())));
    out << input.tail;
    return file;
}

void expect_cheap_refusal(const costly_input& input) {
    child::temp_dir dir;
    const auto file = write_input(dir, input);
    const auto r = child::run({child::program(), file});
    EXPECT_TRUE(r.exited_with(1)) << r.describe() << "\nstderr: " << r.err.substr(0, 500);
    EXPECT_LT(r.elapsed.count(), time_bound_seconds) << r.describe();
    EXPECT_LT(r.max_rss_kib, rss_bound_kib) << r.describe();
    EXPECT_EQ(r.out.size(), 0u);
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line: " << r.err.substr(0, 500);
    EXPECT_LT(r.err.size(), 300u) << "the message repeats the input: " << r.err.substr(0, 500);
    EXPECT_NE(r.err.find(input.says), std::string::npos) << r.err.substr(0, 500);
}

// Claims of 268 million pixels, whose grid takes 3.2 GB. Where the process may have that
// much memory they are refused when the data ends, having taken memory only for the data
// read; in a smaller container, or under a lower limit, at the header.
const costly_input huge_claims[] = {
    {"RawRgb", "P6 65535 4096 255\n", 100, '\x11', "", "ends early"},
    {"RawRgb16Bit", "P6 65535 4096 65535\n", 100, '\x11', "", "ends early"},
    {"RawGrey", "P5 65535 4096 255\n", 100, '\x11', "", "ends early"},
    {"RawBitmap", "P4 65535 4096\n", 100, '\x11', "", "ends early"},
    {"PlainRgb", "P3 65535 4096 255\n", 100, '\n', "1 2 3", "ends early"},
    {"PlainBitmap", "P1 65535 4096\n", 100, '1', "", "ends early"},
    {"Pam", "P7\nWIDTH 65535\nHEIGHT 4096\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", 100,
     '\x11', "", "ends early"},
};

class HugeClaim : public ::testing::TestWithParam<costly_input> {};

TEST_P(HugeClaim, FailsAtOnceInLittleMemory) {
    constexpr std::uint64_t grid_bytes = std::uint64_t{65535} * 4096 * sizeof(pixel);
    costly_input input = GetParam();
    if (grid_bytes > tollax::memory_ceiling()) input.says = "of memory: more than the";
    expect_cheap_refusal(input);
}

INSTANTIATE_TEST_SUITE_P(EachVariant, HugeClaim, ::testing::ValuesIn(huge_claims),
                         [](const auto& info) { return std::string(info.param.name); });

// TIFF files of 142 and 130 bytes whose strips or tiles would take a gigabyte and 256 MiB:
// refused at the header in one line, before any is allocated.
TEST(TinyTiff, ClaimOfLargeBuffersIsRefusedInLittleMemory) {
    const struct {
        const char* name;
        const char* says;
    } claims[] = {
        {"tiff-jpeg-tiles-of-a-gigabyte.tif", ": TIFF: tiles of 32768 x 32768 pixels take"},
        {"tiff-zstd-strip-of-256-samples.tif",
         ": TIFF: the image's samples take 268435456 bytes, more than its compression makes"},
    };
    for (const auto& claim : claims) {
        SCOPED_TRACE(claim.name);
        const auto r = child::run({child::program(), std::string(ILEAFCONV_SOURCE_DIR) +
                                                         "/tests/fixtures/fuzz/" + claim.name});
        EXPECT_TRUE(r.exited_with(1)) << r.describe();
        EXPECT_LT(r.max_rss_kib, rss_bound_kib) << r.describe();
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_NE(r.err.find(claim.says), std::string::npos) << r.err;
    }
}

constexpr std::size_t ten_megabytes = 10 << 20;

const costly_input endless_numbers[] = {
    {"FirstGreySample", "P2 1 1 65535\n", ten_megabytes, '9', "", "exceeds the maxval 65535"},
    {"FirstRgbSample", "P3 2 2 255\n", ten_megabytes, '9', " 1 2 3", "exceeds the maxval 255"},
    // Leading zeros keep the value at 0 however many there are; then the data ends.
    {"FirstSampleOfZeros", "P2 2 1 255\n", ten_megabytes, '0', "", "ends early"},
    {"Width", "P6 ", ten_megabytes, '9', " 1 255\n", "the width at byte offset 3 is too large"},
    {"PamDepth", "P7\nDEPTH ", ten_megabytes, '9', "\n", "the depth at byte offset 9 is too large"},
    {"PamTupltype", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE ", ten_megabytes, 'X',
     "\nENDHDR\n\x01\x02\x03", "unsupported PAM tuple type"},
};

class EndlessNumber : public ::testing::TestWithParam<costly_input> {};

TEST_P(EndlessNumber, FailsCleanly) {
    expect_cheap_refusal(GetParam());
}

INSTANTIATE_TEST_SUITE_P(TenMegabytesOfDigits, EndlessNumber, ::testing::ValuesIn(endless_numbers),
                         [](const auto& info) { return std::string(info.param.name); });

// The raster's width and height fields take 16 bits: an image one pixel beyond that, and any
// claim larger still, is refused right after its header, before a byte of output.
const costly_input too_large[] = {
    {"Wide", "P5 70000 1 255\n", 70000, '\x80', "",
     "the image is 70000 x 1 pixels: this program accepts at most 65535 x 65535 pixels"},
    {"Tall", "P5 1 70000 255\n", 70000, '\x80', "", "the image is 1 x 70000 pixels"},
    {"WideBitmap", "P4 70000 2\n", 2 * 8750, '\x0f', "", "the image is 70000 x 2"},
    {"WidePam", "P7\nWIDTH 70000\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n",
     70000, '\x80', "", "at most 65535 x 65535"},
    {"JustTooWide", "P5 65536 1 255\n", 65536, '\x80', "", "the image is 65536 x 1"},
    // Refused at the header: no pixel data is read, and so none is held.
    {"WideBitmapWithAMegabyte", "P4\n8000000 1\n", 1 << 20, '\x55', "",
     "the image is 8000000 x 1 pixels: this program accepts at most 65535 x 65535 pixels"},
    {"BothTooLargeWithoutData", "P6\n70000 70000\n255\n", 3, '\x01', "",
     "the image is 70000 x 70000 pixels: this program accepts at most 65535 x 65535 pixels"},
    {"BiggestDimensions", "P6 2147483647 2147483647 255\n", 100, '\x11', "",
     "this program accepts at most 65535 x 65535 pixels"},
    {"ZeroWidthHugeHeight", "P5 0 2000000000 255\n", 0, 0, "",
     "the image is 0 x 2000000000 pixels: this program accepts at most"},
    {"HugeWidthOfBits", "P4 2000000000 1 ", 100, '\x11', "", "the image is 2000000000 x 1 pixels"},
};

class TooLarge : public ::testing::TestWithParam<costly_input> {};

TEST_P(TooLarge, IsRefusedWithoutOutput) {
    expect_cheap_refusal(GetParam());
}

INSTANTIATE_TEST_SUITE_P(ForTheRaster, TooLarge, ::testing::ValuesIn(too_large),
                         [](const auto& info) { return std::string(info.param.name); });

// A grid that cannot fit in what the process may use is refused at the header, saying how
// much memory it needs: a sparse file of 537 MB whose header asks for 65535 x 65535 bits
// (48 GiB of grid), and an image of 2000 x 2000 pixels (46 MiB) given 32 MiB of address
// space. An allocation that fails all the same, with the grid within the limit but not the
// rest of the process, is a message too. The sanitizers' runtime cannot start within an
// address-space limit.
TEST(GridBeyondMemory, SparseFileIsRefusedAtTheHeader) {
    const double needs = 65535.0 * 65535.0 * sizeof(pixel);
    if (double(tollax::memory_ceiling()) >= needs)
        GTEST_SKIP() << "this machine has the memory for a grid of 65535 x 65535 pixels";
    child::temp_dir dir;
    const auto file = dir.write("image", "P4\n65535 65535\n");
    ASSERT_EQ(truncate(file.c_str(), off_t(15 + 8192 * 65535)), 0);
    const auto r = child::run({child::program(), file});
    EXPECT_TRUE(r.exited_with(1)) << r.describe() << "\nstderr: " << r.err;
    EXPECT_LT(r.elapsed.count(), time_bound_seconds) << r.describe();
    EXPECT_LT(r.max_rss_kib, rss_bound_kib) << r.describe();
    EXPECT_EQ(r.out.size(), 0u);
    const std::string says = "ileafconv: " + file.string() +
                             ": the image is 65535 x 65535 pixels, which need 48.0 GiB of memory: "
                             "more than the ";
    EXPECT_EQ(r.err.substr(0, says.size()), says) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
}

struct limited_case {
    const char* name;
    int side; // the image is side x side pixels of raw RGB
    const char* says;
};

class AddressSpaceLimit : public ::testing::TestWithParam<limited_case> {};

TEST_P(AddressSpaceLimit, IsReportedInOneLine) {
#ifdef ILEAFCONV_SANITIZED
    GTEST_SKIP() << "a program built with the sanitizers cannot run under an address-space limit";
#endif
    if (const char* emulator = std::getenv("ILEAFCONV_EMULATED"))
        GTEST_SKIP() << "the program runs under " << emulator
                     << ", which does not enforce RLIMIT_AS";
    const limited_case& c = GetParam();
    child::temp_dir dir;
    const std::size_t samples = 3 * std::size_t(c.side) * std::size_t(c.side);
    const std::string header =
        "P6 " + std::to_string(c.side) + " " + std::to_string(c.side) + " 255\n";
    const auto file = write_input(dir, {"", header, samples, 'x', "", ""});
    child::run_options limited;
    limited.address_space = 32 << 20;
    const auto r = child::run({child::program(), file}, limited);
    EXPECT_TRUE(r.exited_with(1)) << r.describe() << "\nstderr: " << r.err;
    EXPECT_EQ(r.out.size(), 0u);
    EXPECT_EQ(r.err, "ileafconv: " + file.string() + ": " + c.says + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    OutOfMemory, AddressSpaceLimit,
    ::testing::Values(limited_case{"GridBeyondTheLimit", 2000,
                                   "the image is 2000 x 2000 pixels, which need 45.8 MiB of "
                                   "memory: more than the 32.0 MiB this process may use"},
                      limited_case{"GridWithinTheLimitButNotWithTheRest", 1600,
                                   "not enough memory to hold the image"}),
    [](const auto& info) { return std::string(info.param.name); });

// A filter that reads one image ends as soon as that image is complete, although the pipe
// it reads stays open.
TEST(OpenPipe, ProgramEndsWhenTheImageIsComplete) {
    for (const std::string image : {"P6 2 1 255\n\x01\x02\x03\x04\x05\x06", "P2 2 1 9\n3 4\n"}) {
        int pipe_ends[2];
        ASSERT_EQ(pipe(pipe_ends), 0);
        child::temp_dir dir;
        const int out = open((dir.path() / "out").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(out, 0);
        const pid_t pid = child::start({child::program()}, {.in = child::stream::from(pipe_ends[0]),
                                                            .out = child::stream::from(out)});
        close(pipe_ends[0]);
        close(out);
        ASSERT_EQ(write(pipe_ends[1], image.data(), image.size()), ssize_t(image.size()));
        const auto ending = child::wait_for(pid, std::chrono::seconds(10));
        close(pipe_ends[1]);
        EXPECT_TRUE(ending.exited_with(0)) << ending.describe() << " for " << image;
        // Two colours, at 1 bit per pixel: 31 header bytes and one row of 2 bytes.
        EXPECT_EQ(child::read_file(dir.path() / "out").size(), 33u) << image;
    }
}

// The largest image the raster holds in one direction still converts.
TEST(TooLarge, WidestImageThatFitsConverts) {
    child::temp_dir dir;
    const auto file = dir.write("image", "P5 65535 1 255\n" + std::string(65535, '\x80'));
    const auto r = child::run({child::program(), file});
    EXPECT_TRUE(r.exited_with(0)) << r.describe() << "\nstderr: " << r.err;
    // One colour: 31 header bytes and one 1-bit row of 65535 / 8 bytes, rounded up.
    EXPECT_EQ(r.out.size(), 31u + 8192u);
}

} // namespace
