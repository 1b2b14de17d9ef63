// SPDX-License-Identifier: MIT
// valgrind memcheck over the programs at each output depth and on their error paths: no
// invalid access, no use of uninitialised memory, no definite leak. The pixel grid and the
// colour lookup are kept until exit on purpose; they stay reachable and are not reported.
#include "child_process.h"
#include "sample_images.h"

#include <gtest/gtest.h>

#include <string>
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

// Runs the command under valgrind and checks that valgrind reported nothing.
child::result run_memcheck(std::vector<std::string> command,
                           const child::run_options& options = {}) {
    command.insert(command.begin(),
                   {"valgrind", "-q", "--error-exitcode=" + std::to_string(valgrind_error_status),
                    "--leak-check=full", "--errors-for-leak-kinds=definite",
                    "--show-leak-kinds=definite"});
    child::result r = child::run(command, options);
    EXPECT_FALSE(r.exited_with(valgrind_error_status)) << r.err;
    EXPECT_EQ(r.err.find("=="), std::string::npos) << "valgrind reported:\n" << r.err;
    return r;
}

class Memcheck : public ::testing::TestWithParam<memcheck_case> {};

TEST_P(Memcheck, ReportsNoErrors) {
    if (!child::in_path("valgrind")) GTEST_SKIP() << "valgrind is not installed";
    child::temp_dir dir;
    const auto image = dir.write("image", GetParam().bytes);
    const auto r = run_memcheck({child::program(), image});
    EXPECT_TRUE(r.exited_with(GetParam().exit_status)) << r.describe() << "\n" << r.err;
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
        const auto from_file = run_memcheck({child::decoder_program(), dir.write("leaf", bytes)});
        EXPECT_TRUE(from_file.exited_with(status)) << from_file.describe() << "\n" << from_file.err;
        const auto from_pipe = run_memcheck({child::decoder_program()}, {.piped_input = bytes});
        EXPECT_TRUE(from_pipe.exited_with(status)) << from_pipe.describe() << "\n" << from_pipe.err;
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
