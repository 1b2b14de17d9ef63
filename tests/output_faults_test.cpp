// SPDX-License-Identifier: MIT
// Standard output that cannot take the raster: a full device, a closed descriptor and a
// pipe whose reader goes away. None may pass for success, and none may hang the program.
#include "child_process.h"
#include "sample_images.h"
#include "test_image.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
#include <string>
#include <tuple>
#include <unistd.h>

namespace {

constexpr auto hang_limit = std::chrono::seconds(30);

// The progress line, then the one-line refusal about standard output.
void expect_write_failure(const child::result& r, const std::string& reason) {
    EXPECT_TRUE(r.exited_with(1)) << r.describe() << "\nstderr: " << r.err;
    const std::size_t line_end = r.err.find('\n');
    ASSERT_NE(line_end, std::string::npos) << r.err;
    EXPECT_EQ(r.err.substr(0, 22), "(Computing colormap...") << r.err;
    EXPECT_EQ(r.err.substr(line_end + 1),
              "ileafconv: standard output: cannot write the raster: " + reason + "\n");
}

// Runs the program on a file with its standard output as given and standard error captured.
child::result run_with_output(const std::filesystem::path& image, child::stream out,
                              bool image_on_standard_input) {
    child::temp_dir dir;
    const auto err_file = dir.write("err", "");
    const int in = open(image.c_str(), O_RDONLY | O_CLOEXEC);
    const int err = open(err_file.c_str(), O_WRONLY | O_CLOEXEC);
    child::start_options options;
    options.in = child::stream::from(image_on_standard_input ? in : -1);
    options.out = out;
    options.err = child::stream::from(err);
    std::vector<std::string> argv = {child::program()};
    if (!image_on_standard_input) argv.push_back(image);
    child::result r;
    static_cast<child::ending&>(r) = child::wait_for(child::start(argv, options), hang_limit);
    close(in);
    close(err);
    r.err = child::read_file(err_file);
    return r;
}

// Made when a test needs it rather than held by the table: every test runs in a process
// of its own, which then builds only the image it uses.
struct image_case {
    const char* name;
    std::string (*make)();
};

std::ostream& operator<<(std::ostream& out, const image_case& c) {
    return out << c.name;
}

// Ten grey levels, one after the other.
std::string striped_pgm(int width, int height) {
    test_image image{width, height, 255, {}};
    for (int i = 0; i < width * height; ++i)
        image.pixels.push_back({pixval(i % 10), pixval(i % 10), pixval(i % 10)});
    return encode_pnm(image, pnm_encoding::raw_pgm);
}

// A raster that fits the output buffer, and rasters of about a megabyte, far more than a
// pipe holds, at each depth.
const image_case images[] = {
    {"SmallEightBit", [] { return std::string("P3 3 1 255\n1 2 3 4 5 6 7 8 9\n"); }},
    {"LargeOneBit", [] { return "P5 8000 1000 1\n" + std::string(8000 * 1000, '\x01'); }},
    {"LargeEightBit", [] { return striped_pgm(1000, 1000); }},
    {"LargeTrueColour", [] { return random_ppm(600, 600, 255, 3); }},
};

enum class fault { full_device, closed, closed_reading_standard_input };

std::string fault_name(fault f) {
    switch (f) {
    case fault::full_device:
        return "FullDevice";
    case fault::closed:
        return "Closed";
    case fault::closed_reading_standard_input:
        return "ClosedReadingStandardInput";
    }
    return "";
}

class BrokenOutput : public ::testing::TestWithParam<std::tuple<fault, image_case>> {};

// With descriptor 1 closed, a named input file is opened as descriptor 1: the raster must
// still not end up anywhere, and the failure must still be reported.
TEST_P(BrokenOutput, FailsWithMessage) {
    const auto& [kind, image] = GetParam();
    child::temp_dir dir;
    const auto file = dir.write("image", image.make());
    if (kind == fault::full_device) {
        const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(full, 0);
        const auto r = run_with_output(file, child::stream::from(full), false);
        close(full);
        expect_write_failure(r, "No space left on device");
    } else {
        const bool from_stdin = kind == fault::closed_reading_standard_input;
        const auto r = run_with_output(file, child::stream::closed(), from_stdin);
        expect_write_failure(r, "Bad file descriptor");
    }
}

INSTANTIATE_TEST_SUITE_P(OnStandardOutput, BrokenOutput,
                         ::testing::Combine(::testing::Values(fault::full_device, fault::closed,
                                                              fault::closed_reading_standard_input),
                                            ::testing::ValuesIn(images)),
                         [](const auto& info) {
                             return fault_name(std::get<0>(info.param)) + "_" +
                                    std::get<1>(info.param).name;
                         });

// The reader of the pipe takes a few bytes and goes away. With SIGPIPE at its default the
// program may die of it; with SIGPIPE ignored its writes fail and it must say so. Either
// way it ends well within the limit.
class PipeReaderQuits : public ::testing::TestWithParam<std::tuple<bool, image_case>> {};

TEST_P(PipeReaderQuits, ProgramEndsPromptly) {
    const auto& [ignore_sigpipe, image] = GetParam();
    child::temp_dir dir;
    const auto file = dir.write("image", image.make());
    const auto err_file = dir.write("err", "");
    int pipe_fds[2];
    ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
    const int err = open(err_file.c_str(), O_WRONLY | O_CLOEXEC);
    child::start_options options;
    options.out = child::stream::from(pipe_fds[1]);
    options.err = child::stream::from(err);
    options.ignore_sigpipe = ignore_sigpipe;
    const pid_t pid = child::start({child::program(), file}, options);
    close(pipe_fds[1]);
    close(err);

    pollfd ready{pipe_fds[0], POLLIN, 0};
    const bool readable = poll(&ready, 1, 30000) == 1;
    char head[16];
    const ssize_t got = readable ? read(pipe_fds[0], head, sizeof head) : -1;
    close(pipe_fds[0]);
    const auto end = child::wait_for(pid, hang_limit);

    EXPECT_TRUE(readable) << "no output within the limit";
    EXPECT_GT(got, 0);
    EXPECT_FALSE(end.timed_out) << end.describe();
    const std::string messages = child::read_file(err_file);
    if (ignore_sigpipe) {
        child::result r;
        static_cast<child::ending&>(r) = end;
        r.err = messages;
        expect_write_failure(r, "Broken pipe");
    } else {
        EXPECT_TRUE(end.killed_by(SIGPIPE) || end.exited_with(1)) << end.describe();
    }
}

INSTANTIATE_TEST_SUITE_P(ToStandardOutput, PipeReaderQuits,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::ValuesIn(images + 1, std::end(images))),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) ? "SigpipeIgnored_"
                                                                        : "SigpipeDefault_") +
                                    std::get<1>(info.param).name;
                         });

} // namespace
