// SPDX-License-Identifier: MIT
// Every kind of bad input, run through the built program: exit status 1, nothing on
// standard output, and one line on standard error that names the file and says what is
// wrong.
#include "child_process.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::string_literals;

namespace {

// What a refusal must look like; `says` is a part of the message that tells the fault.
void expect_refusal(const child::result& r, const std::string& name, const std::string& says) {
    EXPECT_TRUE(r.exited_with(1)) << r.describe() << "\nstderr: " << r.err;
    EXPECT_EQ(r.out.size(), 0u) << "a refused input must not leave output";
    const std::string prefix = "ileafconv: " + name + ": ";
    EXPECT_EQ(r.err.substr(0, prefix.size()), prefix) << r.err;
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line: " << r.err;
    EXPECT_NE(r.err.find(says), std::string::npos) << "expected '" << says << "' in: " << r.err;
}

struct bad_input {
    const char* name;
    std::string bytes;
    const char* says;
};

std::ostream& operator<<(std::ostream& out, const bad_input& c) {
    return out << c.name;
}

const bad_input bad_inputs[] = {
    {"Empty", "", "the input is empty"},
    {"MissingMagic", "hello\n", "expected the magic number P1 to P7 at byte offset 0"},
    {"UnknownMagic", "P8 1 1 255\n\x01", "expected the magic number P1 to P7"},
    {"MagicCutShort", "P", "followed by the end of the input"},
    {"HeaderEndsBeforeHeight", "P6 3",
     "the header ends early at byte offset 4: expected the height"},
    {"HeaderEndsBeforeMaxval", "P2 3 2\n", "expected the maxval"},
    {"NonNumericWidth", "P6 x 2 255\n", "expected the width (a decimal number) at byte offset 3"},
    {"NegativeHeight", "P5 3 -2 255\n", "expected the height (a decimal number)"},
    {"OverflowingWidth", "P6 99999999999999999999 1 255\n",
     "the width at byte offset 3 is too large"},
    {"OverflowingPamHeight", "P7\nWIDTH 1\nHEIGHT 2147483648\n",
     "the height at byte offset 18 is too large"},
    {"MaxvalZero", "P6 1 1 0\n\x01\x02\x03"s, "the maxval at byte offset 7 is 0"},
    {"MaxvalTooLarge", "P5 1 1 65536\n\x00\x00"s, "the maxval at byte offset 7 is too large"},
    {"PlainSampleAboveMaxval", "P3 1 1 7\n1 2 8\n",
     "the sample at byte offset 13 exceeds the maxval 7"},
    {"PlainGreyAboveMaxval", "P2 2 1 300\n300 301\n",
     "the sample at byte offset 15 exceeds the maxval 300"},
    {"RawSampleAboveMaxval", "P5 2 1 7\n\x07\x08",
     "sample 8 at byte offset 10 exceeds the maxval 7"},
    {"Raw16BitSampleAboveMaxval", "P6 1 1 300\n\x00\x01\x01\x2d\x00\x02"s,
     "sample 301 at byte offset 13"},
    {"PlainBitNotBinary", "P1 2 1\n0 2\n", "expected a bit (0 or 1) at byte offset 9"},
    {"RawRasterShort", "P6 2 2 255\nabcdef",
     "the pixel data ends early at byte offset 17 after 2 of 4 pixels"},
    {"Raw16BitRasterShort", "P5 2 1 1000\n\x01\x02\x03"s, "the pixel data ends early"},
    {"PlainRasterShort", "P3 2 1 255\n1 2 3 4", "after 1 of 2 pixels"},
    {"BitmapRasterShort", "P4 9 2\n\xff\x80\xff", "after 17 of 18 pixels"},
    {"RawHeaderWithoutSpace", "P5 1 1 255x", "expected a white-space byte after the header"},
    {"PamLacksWidth", "P7\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n\x01",
     "lacks the WIDTH field"},
    {"PamLacksDepth", "P7\nWIDTH 1\nHEIGHT 1\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n",
     "lacks the DEPTH field"},
    {"PamLacksTupltypeAndDepthImpliesNone", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\nENDHDR\n",
     "the PAM header has no TUPLTYPE, and its depth 5 at byte offset 20 implies none"},
    {"PamLacksEndhdr", "P7\nWIDTH 1\nHEIGHT 1\n",
     "the PAM header ends early at byte offset 20: expected ENDHDR"},
    {"PamDepthDoesNotFitRgb", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n",
     "the PAM depth 2 at byte offset 20 does not fit the tuple type RGB: expected depth 3"},
    {"PamDepthDoesNotFitGreyAlpha",
     "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n",
     "expected depth 2"},
    {"PamBilevelMaxval",
     "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE BLACKANDWHITE\nENDHDR\n\x01",
     "expected maxval 1"},
    {"PamUnknownTupltype", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n",
     "unsupported PAM tuple type 'CMYK'"},
    // Control bytes from the file are shown, not sent to the terminal.
    {"PamFieldWithControlBytes", "P7\n\x1b[2J\x01\nWIDTH 1\n",
     "unknown PAM header field '\\x1b[2J\\x01'"},
    {"PamTupltypeWithNul",
     "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GR\x00Y\nENDHDR\n"s, "'GR\\x00Y'"},
};

class BadInput : public ::testing::TestWithParam<bad_input> {};

TEST_P(BadInput, NamedFileIsRefusedWithOneLine) {
    child::temp_dir dir;
    const auto file = dir.write("image", GetParam().bytes);
    expect_refusal(child::run({child::program(), file}), file.string(), GetParam().says);
}

TEST_P(BadInput, StandardInputIsRefusedWithOneLine) {
    child::temp_dir dir;
    const auto file = dir.write("image", GetParam().bytes);
    expect_refusal(child::run({child::program()}, {.input = file}), "standard input",
                   GetParam().says);
    expect_refusal(child::run({child::program(), "-"}, {.input = file}), "standard input",
                   GetParam().says);
}

INSTANTIATE_TEST_SUITE_P(EachKind, BadInput, ::testing::ValuesIn(bad_inputs),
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
