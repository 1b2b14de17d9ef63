// SPDX-License-Identifier: MIT
// Input the program refuses, run through the built program: exit status 1, nothing on
// standard output, and one line on standard error that names the file and says what is
// wrong.
#include "child_process.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::string_literals;

namespace {

// What a refusal must look like: exit status 1, nothing on standard output, and on standard
// error one line that names the file and says what is wrong.
void expect_refusal(const child::result& r, const std::string& name, const std::string& says) {
    EXPECT_TRUE(r.exited_with(1)) << r.describe() << "\nstderr: " << r.err;
    EXPECT_EQ(r.out.size(), 0u) << "a refused input must not leave output";
    EXPECT_EQ(r.err, "ileafconv: " + name + ": " + says + "\n");
}

// The reader's messages themselves are pinned in reader_test.cpp; these show how the program
// passes them on, for a fault in the header, one in the pixel data and one that quotes
// control bytes from the file.
struct bad_input {
    const char* name;
    std::string bytes;
    const char* says;
};

std::ostream& operator<<(std::ostream& out, const bad_input& c) {
    return out << c.name;
}

const bad_input bad_inputs[] = {
    {"HeaderFault", "P6 1 1 0\n\x01\x02\x03"s,
     "the maxval at byte offset 7 is 0: expected 1 to 65535"},
    {"PixelDataFault", "P6 2 2 255\nabcdef",
     "the pixel data ends early at byte offset 17 after 2 of 4 pixels"},
    {"ControlBytesFromTheFile", "P7\n\x1b[2J\x01\nWIDTH 1\n",
     "unknown PAM header field '\\x1b[2J\\x01' at byte offset 3: expected WIDTH, HEIGHT, DEPTH, "
     "MAXVAL, TUPLTYPE or ENDHDR"},
};

class BadInput : public ::testing::TestWithParam<bad_input> {};

TEST_P(BadInput, IsRefusedWithOneLineNamingTheInput) {
    child::temp_dir dir;
    const auto file = dir.write("image", GetParam().bytes);
    expect_refusal(child::run({child::program(), file}), file.string(), GetParam().says);
    expect_refusal(child::run({child::program()}, {.input = file}), "standard input",
                   GetParam().says);
    expect_refusal(child::run({child::program(), "-"}, {.input = file}), "standard input",
                   GetParam().says);
}

INSTANTIATE_TEST_SUITE_P(EachPart, BadInput, ::testing::ValuesIn(bad_inputs),
                         [](const auto& info) { return std::string(info.param.name); });

// A file name in a message keeps printable ASCII and valid UTF-8; control bytes (which could
// break the line or drive a terminal) and bytes that are not UTF-8 appear as \xNN.
struct file_name_case {
    const char* name;
    std::string file_name;
    std::string shown;
};

std::ostream& operator<<(std::ostream& out, const file_name_case& c) {
    return out << c.name;
}

const file_name_case file_names[] = {
    {"Ascii", "image #1 (copy).ppm", "image #1 (copy).ppm"},
    {"Utf8", "bild-\xc3\xa4-\xe2\x82\xac-\xf0\x9f\x96\xbc.ppm",
     "bild-\xc3\xa4-\xe2\x82\xac-\xf0\x9f\x96\xbc.ppm"},
    {"EscapeSequence", "\x1b]0;title\x07\x1b[31mred.ppm", "\\x1b]0;title\\x07\\x1b[31mred.ppm"},
    {"NewlineAndCarriageReturn", "two\nlines\r.ppm", "two\\x0alines\\x0d.ppm"},
    {"Delete", "del\x7f.ppm", "del\\x7f.ppm"},
    {"C1Control",
     "csi-\xc2\x9b"
     "2J.ppm",
     "csi-\\xc2\\x9b2J.ppm"},
    {"Latin1", "latin1-\xe4.ppm", "latin1-\\xe4.ppm"},
    {"TruncatedUtf8", "cut-\xe2\x82", "cut-\\xe2\\x82"},
    {"OverlongUtf8", "overlong-\xc0\xaf.ppm", "overlong-\\xc0\\xaf.ppm"},
};

class FileName : public ::testing::TestWithParam<file_name_case> {};

TEST_P(FileName, IsShownOnOneLine) {
    child::temp_dir dir;
    const auto file = dir.write(GetParam().file_name, "P6 1 1 255\n");
    expect_refusal(child::run({child::program(), file}),
                   dir.path().string() + "/" + GetParam().shown,
                   "the pixel data ends early at byte offset 11 after 0 of 1 pixels");
    expect_refusal(child::run({child::program(), file.string() + ".missing"}),
                   dir.path().string() + "/" + GetParam().shown + ".missing",
                   "cannot open: No such file or directory");
}

INSTANTIATE_TEST_SUITE_P(InMessages, FileName, ::testing::ValuesIn(file_names),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UnopenableInput, MissingFile) {
    child::temp_dir dir;
    const auto file = dir.path() / "missing.ppm";
    expect_refusal(child::run({child::program(), file}), file.string(),
                   "cannot open: No such file or directory");
}

TEST(UnopenableInput, Directory) {
    child::temp_dir dir;
    expect_refusal(child::run({child::program(), dir.path()}), dir.path().string(),
                   "cannot read: it is a directory");
}

TEST(UnopenableInput, DirectoryAsStandardInput) {
    child::temp_dir dir;
    expect_refusal(child::run({child::program()}, {.input = dir.path()}), "standard input",
                   "cannot read: Is a directory");
}

// Root opens any file whatever its mode, so as root the program runs as an ordinary user
// ("nobody") for this case; that user must be able to reach the program itself.
TEST(UnopenableInput, NoPermission) {
    child::temp_dir dir;
    const auto file = dir.write("locked.ppm", "P1 1 1\n0\n");
    ASSERT_EQ(chmod(file.c_str(), 0), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const uid_t nobody = 65534;
    child::run_options as_user;
    as_user.user = geteuid() == 0 ? nobody : 0;
    const auto r = child::run({child::program(), file}, as_user);
    if (as_user.user != 0 && (r.exited_with(126) || r.exited_with(127)))
        GTEST_SKIP() << "the user nobody cannot run " << child::program();
    expect_refusal(r, file.string(), "cannot open: Permission denied");
}

} // namespace
