// SPDX-License-Identifier: MIT
// valgrind memcheck over the programs at each output depth and on their error paths: no
// invalid access, no use of uninitialised memory, no definite leak. The pixel grid and the
// colour lookup are kept until exit on purpose; they stay reachable and are not reported.
// A case that valgrind cannot run (a program of another architecture) skips.
#include "child_process.h"
#include "sample_images.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int valgrind_error_status = 99;

struct memcheck_case {
    const char* name;
    std::string bytes;
    int exit_status;
};

std::ostream& operator<<(std::ostream& out, const memcheck_case& c) {
    return out << c.name;
}

const memcheck_case cases[] = {
    {"OneBitPlainBitmap", "P1 9 2\n101010101\n010101010\n", 0},
    {"OneBitRawGrey", "P5 17 2 255\n" + std::string(17, '\0') + std::string(17, '\xff'), 0},
    {"EightBitPlain", "P3 3 2 15\n0 0 0 15 15 15 7 7 7\n1 2 3 0 0 0 15 15 15\n", 0},
    {"EightBitPam",
     "P7\nWIDTH 3\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
     "\x01\x02\x03\xff\x04\x05\x06\xff\x07\x08\x09\xff",
     0},
    {"TrueColour", random_ppm(21, 20, 255, 1), 0},
    {"TrueColour16Bit", random_ppm(20, 20, 65535, 2), 0},
    {"NoPixels", "P6 0 3 255\n", 0},
    {"ShortRaster", "P6 20 20 255\n" + std::string(100, '\x01'), 1},
    {"SampleAboveMaxval", "P2 2 1 7\n1 8\n", 1},
    {"TooWide", "P5 70000 1 255\n" + std::string(70000, '\x01'), 1},
};

// One run of a command under valgrind: the command's own ending and output, and valgrind's
// report, which goes to a file of its own.
struct memcheck_run {
    child::result command;
    std::string report;

    // Whether valgrind ran the command to its end: its report closes with the summary. A
    // valgrind that cannot start (a program of another architecture, a missing tool) exits
    // with a status of its own, which may be the one the command was expected to give.
    bool valgrind_ran() const { return report.find("ERROR SUMMARY:") != std::string::npos; }
    std::string why_not() const {
        return "valgrind did not run the program (" + command.describe() +
               "): " + command.err.substr(0, command.err.find('\n'));
    }
};

memcheck_run run_memcheck(std::vector<std::string> command, const child::temp_dir& dir,
                          const child::run_options& options = {}) {
    const auto report = dir.path() / "valgrind.log";
    std::filesystem::remove(report);
    command.insert(command.begin(), {"valgrind", "--log-file=" + report.string(),
                                     "--error-exitcode=" + std::to_string(valgrind_error_status),
                                     "--leak-check=full", "--errors-for-leak-kinds=definite",
                                     "--show-leak-kinds=definite"});
    child::result r = child::run(command, options);
    return {std::move(r), child::read_file(report)};
}

// Fails the test on anything that valgrind reported.
void expect_no_errors(const memcheck_run& run) {
    EXPECT_FALSE(run.command.exited_with(valgrind_error_status)) << run.report;
    EXPECT_NE(run.report.find("ERROR SUMMARY: 0 errors from 0 contexts"), std::string::npos)
        << "valgrind reported:\n"
        << run.report;
}

class Memcheck : public ::testing::TestWithParam<memcheck_case> {};

TEST_P(Memcheck, ReportsNoErrors) {
    if (!child::in_path("valgrind")) GTEST_SKIP() << "valgrind is not installed";
    child::temp_dir dir;
    const auto image = dir.write("image", GetParam().bytes);
    const memcheck_run run = run_memcheck({child::program(), image}, dir);
    if (!run.valgrind_ran()) GTEST_SKIP() << run.why_not();
    expect_no_errors(run);
    EXPECT_TRUE(run.command.exited_with(GetParam().exit_status)) << run.command.describe() << "\n"
                                                                 << run.command.err;
}

// ileaf2pnm on the raster of each image that converts, whole and cut short, from a file and
// from a pipe.
class Ileaf2pnmMemcheck : public Memcheck {};

TEST_P(Ileaf2pnmMemcheck, ReportsNoErrors) {
    if (!child::in_path("valgrind")) GTEST_SKIP() << "valgrind is not installed";
    child::temp_dir dir;
    const std::string raster =
        child::run({child::program(), dir.write("image", GetParam().bytes)}).out;
    for (const std::string& bytes : {raster, raster.substr(0, raster.size() / 2 + 1)}) {
        const int status = bytes.size() == raster.size() ? 0 : 1;
        const memcheck_run runs[] = {
            run_memcheck({child::decoder_program(), dir.write("leaf", bytes)}, dir),
            run_memcheck({child::decoder_program()}, dir, {.piped_input = bytes})};
        for (const memcheck_run& run : runs) {
            if (!run.valgrind_ran()) GTEST_SKIP() << run.why_not();
            expect_no_errors(run);
            EXPECT_TRUE(run.command.exited_with(status)) << run.command.describe() << "\n"
                                                         << run.command.err;
        }
    }
}

std::string case_name(const testing::TestParamInfo<memcheck_case>& info) {
    return info.param.name;
}

std::vector<memcheck_case> converting_cases() {
    std::vector<memcheck_case> converting;
    for (const memcheck_case& c : cases)
        if (c.exit_status == 0) converting.push_back(c);
    return converting;
}

INSTANTIATE_TEST_SUITE_P(EachDepthAndError, Memcheck, ::testing::ValuesIn(cases), case_name);
INSTANTIATE_TEST_SUITE_P(EachDepth, Ileaf2pnmMemcheck, ::testing::ValuesIn(converting_cases()),
                         case_name);

} // namespace
