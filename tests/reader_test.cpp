// SPDX-License-Identifier: MIT
// The reader: every PNM variant it accepts, and what it says about input it refuses, through
// tollax::read_image on bytes in memory. (The stream paths, and the agreement of memory and
// streams, are tollax_api_test's.)
#include "test_image.h"

#include <tollax/tollax.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

// Bytes given by value, for raw rasters.
std::string raw(std::initializer_list<int> values) {
    // Built up in a std::string, so a zero byte is kept and counted in size(): raw({0, 200}) is
    // two bytes long, where text ending at its first zero would be empty.
    std::string out;
    // The values are written as 0 to 255 and narrowed to char, which may be signed: 0xFF is stored
    // as the byte with all bits set, and the reader gets that same bit pattern.
    for (int v : values)
        out += char(v);
    return out;
}

// The one way from these tests into the reader. The size goes along with the pointer, so the input
// may hold zero bytes and ends exactly where the string does, which the tests of truncated input
// rely on. An input_error passes through to the caller. With the default limit, even the 65536 x
// 65537 image of SizeProduct is expected to get past the limit check.
tollax::image read_bytes(const std::string& bytes, tollax::size_limit limit = {}) {
    return tollax::read_image(bytes.data(), bytes.size(), limit);
}

// The byte offset that a message names ("... at byte offset 12 ..."), or none: what the
// error's offset() must give.
std::optional<std::uint64_t> offset_named_in(const std::string& message) {
    // The trailing space is part of the marker, so that what follows it begins with the number
    // itself.
    const std::string marker = "byte offset ";
    // The first offset in the message counts: if a message named two, only the first would be
    // compared with offset().
    const std::size_t at = message.find(marker);
    // A message without an offset gives an empty optional, which compares equal only to an error
    // whose offset() is empty too.
    if (at == std::string::npos) return std::nullopt;
    // stoull stops at the first character that is not a digit, so "byte offset 12, found 'x'"
    // gives 12. With no number after the marker it throws std::invalid_argument, which fails the
    // test.
    return std::stoull(message.substr(at + marker.size()));
}

// Puts the magic line before the fields and the closing line after them. Each field must bring its
// own newline, the last one too, or ENDHDR would run into it. The fields start at byte offset 3,
// which the offsets expected below count on; a raster is appended to the result.
std::string pam(const std::string& fields) {
    return "P7\n" + fields + "ENDHDR\n";
}

// ---- valid input ----

struct valid_case {
    // Becomes the last part of the test's name, so it must be unique within the suite and made of
    // letters, digits and underscores, as GoogleTest requires.
    const char* name;
    // The whole input, header and raster. Cases with zero bytes build that part with raw(), since
    // a plain literal converted to a string would be cut at the first zero.
    std::string bytes;
    int width, height;
    // The maxval of the image as read, which is that of the header: samples are not rescaled. A
    // PGM of maxval 15 with the samples 0 7 15 must give 0, 7 and 15. Both PBM forms have no
    // maxval in the file and give 1.
    pixval maxval;
    // Row by row from the top, width * height of them, so empty when either is 0. For PBM the bit
    // is inverted: a 1 in the file is black and gives sample 0, so the raw byte 0xA0, bits
    // 10100000, starts 0, 1, 0, 1, 1.
    std::vector<pixel> pixels;
};

// Has no state of its own: it ties the parameter type to the suite, so that one test body runs
// once for each valid_case listed below.
class ValidInput : public testing::TestWithParam<valid_case> {};

// Reads the case's bytes once and compares the size, maxval and pixels. The checks are EXPECT, not
// ASSERT, so a wrong header value does not hide what the pixels came out as.
TEST_P(ValidInput, GivesTheImage) {
    const valid_case& c = GetParam();
    // No try block is needed: if the reader refuses the input, the exception leaves the body and
    // GoogleTest reports the case as failed, going on with the next.
    const tollax::image image = read_bytes(c.bytes);
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    EXPECT_EQ(image.maxval, c.maxval);
    // The vectors are compared whole, so a missing or surplus pixel fails as well as a wrong one.
    // For the images with width or height 0, both must be empty.
    EXPECT_EQ(pixels_of(image), c.pixels);
}

// Grey input is expected as three equal samples, so one pixel type serves PBM, PGM and PPM cases
// alike. The value is on the scale of the case's own maxval: grey(256) is fine where the maxval is
// 256.
pixel grey(pixval g) {
    return {g, g, g};
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Reader, ValidInput,
    testing::Values(
        valid_case{"plain_ppm", "P3\n2 1\n255\n1 2 3  4 5 6\n", 2, 1, 255, {{1, 2, 3}, {4, 5, 6}}},
        valid_case{"raw_ppm", "P6 2 1 255\n" + raw({1, 2, 3, 250, 251, 252}), 2, 1, 255,
                   {{1, 2, 3}, {250, 251, 252}}},
        valid_case{"raw_ppm_maxval_1", "P6 1 1 1\n" + raw({1, 0, 1}), 1, 1, 1, {{1, 0, 1}}},
        valid_case{"raw_ppm_16_bit_big_endian",
                   "P6 1 2 65535\n" +
                       raw({0x12, 0x34, 0x00, 0x01, 0xFF, 0xFF, 0x01, 0x00, 0, 0, 0x80, 0x00}),
                   1, 2, 65535, {{0x1234, 1, 65535}, {256, 0, 32768}}},
        valid_case{"raw_pgm_two_bytes_from_maxval_256",
                   "P5 2 1 256\n" + raw({0x01, 0x00, 0x00, 0xFF}), 2, 1, 256,
                   {grey(256), grey(255)}},
        valid_case{"plain_ppm_16_bit", "P3 1 1 65535 65535 0 40000", 1, 1, 65535,
                   {{65535, 0, 40000}}},
        valid_case{"plain_pgm_grey_to_three_samples", "P2 3 1 15 0 7 15", 3, 1, 15,
                   {grey(0), grey(7), grey(15)}},
        valid_case{"raw_pgm", "P5 2 1 200\n" + raw({0, 200}), 2, 1, 200, {grey(0), grey(200)}},
        valid_case{"raw_data_may_start_with_white_space_bytes", "P5 2 1 255\n" + raw({' ', '\n'}),
                   2, 1, 255, {grey(32), grey(10)}},
        valid_case{"plain_pbm_black_0_white_1", "P1\n3 2\n1 0 1\n0 1 0\n", 3, 2, 1,
                   {grey(0), grey(1), grey(0), grey(1), grey(0), grey(1)}},
        valid_case{"plain_pbm_touching_digits", "P1 4 1 0110", 4, 1, 1,
                   {grey(1), grey(0), grey(0), grey(1)}},
        valid_case{"raw_pbm_rows_padded_to_a_byte", "P4 10 2\n" + raw({0xA0, 0x40, 0xFF, 0xFF}), 10,
                   2, 1, {grey(0), grey(1), grey(0), grey(1), grey(1), grey(1), grey(1),
                          grey(1), grey(1), grey(0), grey(0), grey(0), grey(0), grey(0),
                          grey(0), grey(0), grey(0), grey(0), grey(0), grey(0)}},
        valid_case{"comments_between_header_fields",
                   "P6 # kind\n#whole line\n2 # width\n1\n#maxval next\n255\n" +
                       raw({1, 2, 3, 4, 5, 6}),
                   2, 1, 255, {{1, 2, 3}, {4, 5, 6}}},
        valid_case{"comment_right_after_the_magic", "P2#c\n1 1 9\n5", 1, 1, 9, {grey(5)}},
        valid_case{"pam_rgb",
                   pam("WIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\n") +
                       raw({1, 2, 3, 4, 5, 6}),
                   2, 1, 255, {{1, 2, 3}, {4, 5, 6}}},
        // Alpha composited over white: transparent is white, opaque the colour, and between
        // them a mix rounded to the nearest, 100 at alpha 128 of 255 giving
        // (100 * 128 + 255 * 127 + 127) / 255 = 177.
        valid_case{"pam_rgb_alpha_over_white",
                   pam("WIDTH 3\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\n") +
                       raw({1, 2, 3, 0, 4, 5, 6, 255, 100, 0, 255, 128}),
                   3, 1, 255, {{255, 255, 255}, {4, 5, 6}, {177, 127, 255}}},
        valid_case{"pam_rgb_alpha_16_bit",
                   pam("WIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 1000\nTUPLTYPE RGB_ALPHA\n") +
                       raw({0, 1, 0, 2, 0, 3, 0, 0, 0, 0, 0x03, 0xE8, 0, 0, 0x01, 0xF4}),
                   2, 1, 1000, {{1000, 1000, 1000}, {500, 1000, 500}}},
        valid_case{"pam_grayscale",
                   pam("WIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 9\nTUPLTYPE GRAYSCALE\n") + raw({9, 3}),
                   2, 1, 9, {grey(9), grey(3)}},
        valid_case{"pam_grayscale_alpha_16_bit",
                   pam("WIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 1000\nTUPLTYPE GRAYSCALE_ALPHA\n") +
                       raw({0x03, 0xE8, 0, 0, 0, 7, 0x03, 0xE8}),
                   2, 1, 1000, {grey(1000), grey(7)}},
        valid_case{"pam_blackandwhite",
                   pam("WIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\n") +
                       raw({0, 1}),
                   2, 1, 1, {grey(0), grey(1)}},
        valid_case{"pam_blackandwhite_alpha",
                   pam("WIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE_ALPHA\n") +
                       raw({1, 0, 0, 1}),
                   2, 1, 1, {grey(1), grey(0)}},
        valid_case{
            "pam_fields_in_any_order_with_comments",
            pam("# made by hand\nTUPLTYPE RGB\nMAXVAL 7\n# size\nHEIGHT 1\nDEPTH 3\nWIDTH 1\n") +
                raw({7, 0, 3}),
            1, 1, 7, {{7, 0, 3}}},
        valid_case{"raw_trailing_data_ignored", "P6 1 1 255\n" + raw({1, 2, 3}) + "P6 junk", 1, 1,
                   255, {{1, 2, 3}}},
        valid_case{"plain_trailing_data_ignored", "P3 1 1 255 1 2 3 999 junk", 1, 1, 255,
                   {{1, 2, 3}}},
        valid_case{"width_0", "P6 0 5 255\n", 0, 5, 255, {}},
        valid_case{"height_0", "P3 4 0 255\n", 4, 0, 255, {}},
        valid_case{"no_pixels_and_no_white_space_after_the_maxval", "P6 0 0 255", 0, 0, 255, {}},
        valid_case{"header_comment_ending_in_cr", "P5\n# c\r1 1 255\n\x07", 1, 1, 255, {grey(7)}},
        valid_case{"vertical_tab_and_form_feed_as_white_space", "P2\v1\f1\v9\f7", 1, 1, 9,
                   {grey(7)}},
        valid_case{"raw_pbm_rows_a_multiple_of_8_wide", "P4 8 2\n" + raw({0x81, 0x7E}), 8, 2, 1,
                   {grey(0), grey(1), grey(1), grey(1), grey(1), grey(1), grey(1), grey(0),
                    grey(1), grey(0), grey(0), grey(0), grey(0), grey(0), grey(0), grey(1)}},
        // Comments in plain pixel data count as white space, touching digits too.
        valid_case{"plain_pgm_comment_line_before_the_data", "P2\n2 2\n255\n# c\n1 2\n3 4\n", 2, 2,
                   255, {grey(1), grey(2), grey(3), grey(4)}},
        valid_case{"plain_pbm_comment_between_bits", "P1\n4 1\n0 1 # c\n1 0\n", 4, 1, 1,
                   {grey(1), grey(0), grey(0), grey(1)}},
        valid_case{"plain_ppm_comment_inside_a_pixel", "P3\n1 1\n255\n10 # r\n20 30\n", 1, 1, 255,
                   {{10, 20, 30}}},
        valid_case{"plain_pbm_comment_touching_digits", "P1 4 1 10#c\n01", 4, 1, 1,
                   {grey(0), grey(1), grey(1), grey(0)}},
        valid_case{"plain_ppm_comments_ending_in_cr_touching_samples", "P3 1 1 255 1#a\r2#b\r\n3", 1,
                   1, 255, {{1, 2, 3}}},
        // A PAM header without TUPLTYPE takes it from the depth; lines may end in blanks and CR.
        valid_case{"pam_without_tupltype_depth_3_is_rgb",
                   pam("WIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\n") + raw({1, 2, 3}), 1, 1, 255,
                   {{1, 2, 3}}},
        valid_case{"pam_without_tupltype_depth_2_is_grey_and_alpha",
                   pam("WIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 9\n") + raw({9, 0, 4, 9}), 2, 1, 9,
                   {grey(9), grey(4)}},
        valid_case{"pam_crlf_line_ends",
                   "P7\r\nWIDTH 1\r\nHEIGHT 1\r\nDEPTH 1\r\nMAXVAL 255\r\nTUPLTYPE GRAYSCALE\r\n"
                   "ENDHDR\r\n" + raw({'\r'}),
                   1, 1, 255, {grey(13)}},
        valid_case{"pam_lines_ending_in_blanks",
                   "P7\nWIDTH 1 \t\nHEIGHT 1\t\nDEPTH 3 \nMAXVAL 255 \r\nTUPLTYPE  RGB \t\r\n"
                   "ENDHDR \t\n" + raw({' ', 2, 3}),
                   1, 1, 255, {{32, 2, 3}}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// ---- input of a format not read ----

struct unread_case {
    // Shown by SCOPED_TRACE when a check fails. These cases run in one loop within a single test,
    // so the name is not part of a test name.
    const char* name;
    std::string bytes;
    std::string looks_like; // "a BMP image"; empty where the bytes are named instead
};

// The well-known signatures of formats not read, and bytes near them that are none.
std::vector<unread_case> unread_cases() {
    using namespace std::string_literals;
    // Shared by three cases that differ in what follows these 22 bytes: with a short comment
    // between, "<svg" starts at offset 45 and is recognised; after 2000 blanks it starts at 2022
    // and is not; with "<html/>" there is none to find.
    const std::string xml = "<?xml version=\"1.0\"?>\n";
    // The s suffix makes each literal a std::string of its full length; without it the ICO
    // signature, which starts with a zero byte, would turn into an empty string. The ftyp literals
    // are split after the fourth byte because a hex escape takes in all hex digits that follow:
    // "\x18ftyp" would read the f as part of the number.
    return {
        {"bmp", "BM\x36\x00\x00\x00"s, "a BMP image"},
        {"ico", "\x00\x00\x01\x00\x01\x00"s, "an ICO icon"},
        {"psd", "8BPS\x00\x01"s, "a PSD image"},
        {"heif",
         "\x00\x00\x00\x18"
         "ftypheic\x00\x00\x00\x00"s,
         "a HEIF image"},
        {"heif_heix",
         "\x00\x00\x00\x18"
         "ftypheix"s,
         "a HEIF image"},
        {"heif_mif1",
         "\x00\x00\x00\x1c"
         "ftypmif1"s,
         "a HEIF image"},
        {"avif",
         "\x00\x00\x00\x20"
         "ftypavif"s,
         "an AVIF image"},
        {"jpeg_xl_codestream", "\xff\x0a\xfa\x1f"s, "a JPEG XL image"},
        {"jpeg_xl_container", "\x00\x00\x00\x0cJXL \r\n\x87\n"s, "a JPEG XL image"},
        {"jpeg_2000", "\x00\x00\x00\x0cjP  \r\n\x87\n"s, "a JPEG 2000 image"},
        {"jpeg_2000_codestream", "\xff\x4f\xff\x51\x00\x2f"s, "a JPEG 2000 image"},
        {"pdf", "%PDF-1.7\n"s, "a PDF document"},
        {"postscript", "%!PS-Adobe-3.0\n"s, "a PostScript document"},
        {"postscript_short", "%!\n"s, "a PostScript document"},
        {"svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"s, "an SVG image"},
        {"svg_after_xml", xml + "<!-- drawn by hand -->\n<svg/>"s, "an SVG image"},
        // Near those, but none of them: the first bytes are named.
        {"xml_without_svg", xml + "<html/>"s, ""},
        {"svg_too_far_into_xml", xml + std::string(2000, ' ') + "<svg/>", ""},
        {"ftyp_of_a_video",
         "\x00\x00\x00\x18"
         "ftypisom"s,
         ""},
        {"b_alone", "B"s, ""},
        {"text", "hello"s, ""},
    };
}

// A byte as the messages name it.
std::string described(const std::string& bytes, std::size_t at) {
    // Checked before the byte is fetched, because callers ask for position 1 of inputs that may be
    // one byte long: for "B" the message must say 'B' followed by the end of the input.
    if (at >= bytes.size()) return "the end of the input";
    // char may be signed, and then a byte such as 0x89 is negative: isprint has undefined
    // behaviour for such a value, and the hex form would come out as 0xffffff89. As unsigned char
    // it stays 0x89.
    const auto c = static_cast<unsigned char>(bytes[at]);
    // Printable bytes stand in single quotes, so 'h' for the first byte of "hello". A space counts
    // as printable and is shown as ' '; a newline does not and becomes byte 0x0a.
    if (std::isprint(c)) return "'" + bytes.substr(at, 1) + "'";
    // Room to spare: "byte 0x", two digits and the closing zero take 10 of the 16 bytes. The array
    // may be local, since the return copies it into a std::string.
    char hex[16];
    std::snprintf(hex, sizeof hex, "byte 0x%02x", c);
    return hex;
}

// Checks the complete message for each unread format and for the near misses, so any change to the
// wording, or to the list of formats the reader names, must be made here too.
TEST(Reader, SaysWhatAnInputOfAFormatNotReadLooksLike) {
    // Common to both kinds of message, but at different places: where the format is not recognised
    // it comes before the offset and the bytes found, where it is recognised it ends the message.
    const std::string expected =
        "expected PNM (P1 to P7), PNG, JPEG, GIF, TIFF, WebP or an Interleaf raster";
    for (const unread_case& c : unread_cases()) {
        // The checks below are the same source lines for all the cases, so without the trace a
        // failure would not tell which input it came from.
        SCOPED_TRACE(c.name);
        try {
            read_bytes(c.bytes);
            // ADD_FAILURE does not leave the function, unlike FAIL, so the remaining cases still
            // run after one input was wrongly accepted.
            ADD_FAILURE() << "accepted";
        } catch (const tollax::input_error& e) {
            // An empty looks_like selects the form that names the first two bytes. For "hello"
            // that ends in "at byte offset 0, found 'h' followed by 'e'"; for the bmp case the
            // message starts "a BMP image at byte offset 0, which tollax does not read".
            EXPECT_EQ(
                std::string(e.what()),
                c.looks_like.empty()
                    ? "not an image that tollax reads: " + expected + " at byte offset 0, found " +
                          described(c.bytes, 0) + " followed by " + described(c.bytes, 1)
                    : c.looks_like + " at byte offset 0, which tollax does not read: " + expected);
            // Both forms name offset 0, since none of these inputs starts with white space; the
            // test below covers one that does.
            EXPECT_EQ(e.offset(), 0u);
        }
    }
}

// After white space, the offset is the image's own.
TEST(Reader, NamesWhereAnInputOfAFormatNotReadStarts) {
    try {
        // The two newlines occupy offsets 0 and 1, so the signature starts at 2. The case shows
        // both that leading white space does not prevent recognition and that skipped bytes still
        // count towards the offset.
        read_bytes("\n\n%PDF-1.4\n");
        ADD_FAILURE() << "accepted";
    } catch (const tollax::input_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "a PDF document at byte offset 2, which tollax does not read: expected PNM "
                  "(P1 to P7), PNG, JPEG, GIF, TIFF, WebP or an Interleaf raster");
        // The number is checked in the text and in offset() separately, as a program may use the
        // latter without parsing the message.
        EXPECT_EQ(e.offset(), 2u);
    }
}

// ---- invalid input ----

struct invalid_case {
    const char* name;
    // Offsets in message_parts are counted from the first of these bytes. In "P6 1 1 0\n" the
    // maxval is the byte at offset 7, so changing a header here shifts the numbers expected beside
    // it.
    std::string bytes;
    // Pieces rather than the full text, so wording between them may change without breaking the
    // case. Since order matters, a part that occurs before the previous one in the message counts
    // as missing.
    std::vector<std::string> message_parts; // what the message must say, in this order
};

// Separate from ValidInput because its parameter type differs: what is expected is text from an
// error, not an image.
class InvalidInput : public testing::TestWithParam<invalid_case> {};

// Requires an input_error whose text has the expected parts in order, and whose offset() agrees
// with the number in that text. Another type of exception is not caught here and fails the case.
TEST_P(InvalidInput, IsRefusedSayingWhatWasExpectedAndWhere) {
    const invalid_case& c = GetParam();
    try {
        read_bytes(c.bytes);
        // Reached only if the reader returned an image. FAIL leaves the test body, which is right
        // here as there is no message left to check.
        FAIL() << "accepted";
    } catch (const tollax::input_error& e) {
        const std::string message = e.what();
        // Where the search for the next part begins: at first the start of the message, then just
        // past the part last found, so that two parts cannot match the same characters.
        std::size_t from = 0;
        for (const std::string& part : c.message_parts) {
            const std::size_t found = message.find(part, from);
            // ASSERT rather than EXPECT: once a part is missing, found is npos, and adding the
            // part's length would wrap round to a small position from which further searches would
            // mean nothing.
            ASSERT_NE(found, std::string::npos) << "\"" << part << "\" missing from: " << message;
            from = found + part.size();
        }
        // Both sides may be empty, and then they are equal. So an error whose message names no
        // offset must not carry one, and one that names an offset must carry that very number.
        EXPECT_EQ(e.offset(), offset_named_in(message)) << message;
    }
}

// 17 bytes, and with the 3 of "P7\n" before them the next line starts at offset 20. "DEPTH 3\n"
// takes 8 and "MAXVAL 255\n" 11, so a MAXVAL line there starts at 28 and a TUPLTYPE line at 39:
// the offsets in the PAM cases below. Changing this text moves them all.
const std::string pam_size = "WIDTH 1\nHEIGHT 1\n";

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Reader, InvalidInput,
    testing::Values(
        invalid_case{"empty", "", {"empty", "expected PNM (P1 to P7), PNG"}},
        invalid_case{"bad_magic", "P8 1 1 255\n",
                     {"not a PNM image: expected the magic number P1 to P7 at byte offset 0, "
                      "found 'P' followed by '8'"}},
        invalid_case{"no_magic", "\x89PNG",
                     {"not an image that tollax reads: expected PNM (P1 to P7), PNG, JPEG, GIF, "
                      "TIFF, WebP or an Interleaf raster at byte offset 0, found byte 0x89 followed by 'P'"}},
        invalid_case{"one_byte", "P",
                     {"expected the magic number", "found 'P' followed by the end of the input"}},
        invalid_case{"header_ends_before_the_height", "P6 2",
                     {"the header ends early at byte offset 4: expected the height"}},
        invalid_case{"header_ends_before_the_maxval", "P2 2 1 ",
                     {"the header ends early at byte offset 7: expected the maxval"}},
        invalid_case{"non_numeric_width", "P6 x 1 255\n",
                     {"expected the width (a decimal number) at byte offset 3, found 'x'"}},
        invalid_case{"negative_height", "P6 1 -1 255\n",
                     {"expected the height (a decimal number) at byte offset 5, found '-'"}},
        invalid_case{"overflowing_width", "P6 99999999999 1 255\n",
                     {"the width at byte offset 3 is too large"}},
        invalid_case{"maxval_0", "P6 1 1 0\n",
                     {"maxval", "at byte offset 7", "expected 1 to 65535"}},
        invalid_case{"maxval_65536", "P6 1 1 65536\n",
                     {"the maxval at byte offset 7 is too large (at most 65535)"}},
        invalid_case{"no_white_space_after_a_raw_header", "P5 1 1 255x",
                     {"expected a white-space byte after the header at byte offset 10, found 'x'"}},
        invalid_case{"plain_sample_above_maxval", "P3 1 1 15\n1 16 0",
                     {"the sample", "at byte offset 12", "exceeds the maxval 15"}},
        invalid_case{"plain_sample_with_many_digits", "P2 1 1 65535\n99999999999999999999",
                     {"sample", "at byte offset 13", "exceeds the maxval 65535"}},
        invalid_case{"raw_8_bit_sample_above_maxval", "P5 3 1 100\n" + raw({0, 100, 101}),
                     {"sample 101", "at byte offset 13", "exceeds the maxval 100"}},
        invalid_case{"raw_16_bit_sample_above_maxval",
                     "P5 2 1 1000\n" + raw({0x03, 0xE8, 0x03, 0xE9}),
                     {"sample 1001", "at byte offset 14", "exceeds the maxval 1000"}},
        invalid_case{"pam_alpha_above_maxval",
                     pam(pam_size + "DEPTH 4\nMAXVAL 9\nTUPLTYPE RGB_ALPHA\n") + raw({1, 2, 3, 10}),
                     {"sample 10", "exceeds the maxval 9"}},
        invalid_case{"plain_sample_not_a_number", "P2 2 1 9 3 x",
                     {"expected a sample", "at byte offset 11", "'x'"}},
        invalid_case{"plain_pbm_digit_not_a_bit", "P1 2 1 0 2",
                     {"expected a bit (0 or 1)", "at byte offset 9", "'2'"}},
        invalid_case{"raw_raster_truncated", "P6 2 2 255\n" + raw({1, 2, 3, 4, 5, 6, 7}),
                     {"ends early", "at byte offset 17", "2 of 4 pixels"}},
        invalid_case{"raw_16_bit_raster_ends_inside_a_sample", "P5 2 1 300\n" + raw({0, 1, 0}),
                     {"ends early", "at byte offset 13", "1 of 2 pixels"}},
        invalid_case{"raw_pbm_truncated", "P4 9 2\n" + raw({0xFF, 0x80, 0xFF}),
                     {"ends early", "at byte offset 10", "17 of 18 pixels"}},
        invalid_case{"plain_raster_missing", "P3 2 1 255",
                     {"ends early", "at byte offset 10", "0 of 2 pixels"}},
        invalid_case{"plain_pbm_truncated", "P1 2 2 0 1 1", {"ends early", "3 of 4 pixels"}},
        invalid_case{"huge_claim_with_few_bytes", "P6 4096 4096 255\n" + raw({1, 2, 3, 4}),
                     {"ends early", "at byte offset 20", "1 of 16777216 pixels"}},
        invalid_case{"raw_rgb_block_sample_above_maxval",
                     "P6 6 1 100\n" + raw({0x65, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
                     {"sample 101", "at byte offset 11", "exceeds the maxval 100"}},
        // The 14th of the block's 16 samples, big-endian 0x03E9.
        invalid_case{"raw_rgb_16_bit_block_sample_above_maxval",
                     "P6 6 1 1000\n" + std::string(26, '\0') + raw({0x03, 0xE9}) +
                         std::string(8, '\0'),
                     {"sample 1001", "at byte offset 38", "exceeds the maxval 1000"}},
        invalid_case{"plain_comment_hides_the_last_sample", "P2 2 1 9\n3 # 4\n",
                     {"ends early", "at byte offset 15", "1 of 2 pixels"}},
        invalid_case{"plain_sample_after_a_comment_above_maxval", "P2 1 1 9\n# c\n10",
                     {"the sample", "at byte offset 13", "exceeds the maxval 9"}},
        invalid_case{"pam_without_tupltype_and_depth_5", pam(pam_size + "DEPTH 5\nMAXVAL 255\n"),
                     {"the PAM header has no TUPLTYPE, and its depth 5 at byte offset 20 implies "
                      "none: expected a TUPLTYPE line"}},
        invalid_case{"pam_tupltype_lines_join",
                     pam(pam_size + "DEPTH 3\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nTUPLTYPE RGB\n"),
                     {"unsupported PAM tuple type 'GRAYSCALE RGB'", "at byte offset 39"}},
        invalid_case{"pam_tupltype_with_junk_after_blanks",
                     pam(pam_size + "DEPTH 3\nMAXVAL 255\nTUPLTYPE RGB  JUNK\n"),
                     {"unsupported PAM tuple type 'RGB  JUNK'", "at byte offset 39"}},
        invalid_case{"pam_tupltype_with_junk_after_61_blanks",
                     pam(pam_size + "DEPTH 3\nMAXVAL 255\nTUPLTYPE RGB" + std::string(61, ' ') +
                         "JUNK\n"),
                     {"unsupported PAM tuple type 'RGB    ", "longer than 64 bytes",
                      "at byte offset 39"}},
        invalid_case{"pam_junk_after_the_width", pam("WIDTH 2 3\n"),
                     {"expected the end of the line after the width", "at byte offset 11", "'3'"}},
        invalid_case{"pam_without_maxval", pam(pam_size + "DEPTH 3\nTUPLTYPE RGB\n"),
                     {"lacks the MAXVAL field", "at byte offset"}},
        invalid_case{"pam_without_width", pam("HEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\n"),
                     {"lacks the WIDTH field", "at byte offset"}},
        invalid_case{"pam_without_endhdr", "P7\n" + pam_size + "DEPTH 3\n",
                     {"the PAM header ends early at byte offset 28: expected ENDHDR"}},
        invalid_case{"pam_unknown_field", pam("WIDTH 1\nLENGTH 1\n"),
                     {"unknown PAM header field 'LENGTH'", "at byte offset 11", "expected WIDTH"}},
        invalid_case{"pam_depth_not_fitting_the_tuple_type",
                     pam(pam_size + "DEPTH 3\nMAXVAL 255\nTUPLTYPE GRAYSCALE\n"),
                     {"depth 3", "at byte offset 20", "expected depth 1"}},
        invalid_case{"pam_alpha_form_needs_one_more_sample",
                     pam(pam_size + "DEPTH 3\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\n"),
                     {"depth 3", "at byte offset 20", "expected depth 4"}},
        invalid_case{
            "pam_unknown_tuple_type", pam(pam_size + "DEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\n"),
            {"tuple type 'CMYK'", "at byte offset 39", "expected BLACKANDWHITE, GRAYSCALE or RGB"}},
        invalid_case{"pam_blackandwhite_with_maxval_255",
                     pam(pam_size + "DEPTH 1\nMAXVAL 255\nTUPLTYPE BLACKANDWHITE\n"),
                     {"maxval 255", "at byte offset 28", "expected maxval 1"}},
        invalid_case{"pam_height_just_beyond_int", "P7\nWIDTH 1\nHEIGHT 2147483648\n",
                     {"the height at byte offset 18 is too large"}},
        invalid_case{"plain_sample_above_a_maxval_beyond_a_byte", "P2 2 1 300\n300 301\n",
                     {"the sample at byte offset 15 exceeds the maxval 300"}},
        invalid_case{"raw_rgb_16_bit_sample_above_maxval_in_a_narrow_image",
                     "P6 1 1 300\n" + raw({0x00, 0x01, 0x01, 0x2D, 0x00, 0x02}),
                     {"sample 301", "at byte offset 13", "exceeds the maxval 300"}},
        invalid_case{"plain_raster_ends_inside_a_pixel", "P3 2 1 255\n1 2 3 4",
                     {"ends early", "after 1 of 2 pixels"}},
        invalid_case{"pam_without_depth", pam(pam_size + "MAXVAL 255\nTUPLTYPE RGB\n"),
                     {"lacks the DEPTH field"}},
        invalid_case{"pam_depth_not_fitting_rgb",
                     pam(pam_size + "DEPTH 2\nMAXVAL 255\nTUPLTYPE RGB\n"),
                     {"the PAM depth 2 at byte offset 20 does not fit the tuple type RGB: "
                      "expected depth 3"}},
        invalid_case{"pam_depth_not_fitting_grayscale_alpha",
                     pam(pam_size + "DEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\n"),
                     {"depth 1", "expected depth 2"}},
        // Bytes from the input other than printable ASCII are shown, not sent to the terminal.
        invalid_case{"pam_field_with_control_bytes", "P7\n\x1b[2J\x01\nWIDTH 1\n",
                     {"unknown PAM header field '\\x1b[2J\\x01'"}},
        invalid_case{"pam_tupltype_with_nul",
                     pam(pam_size + "DEPTH 1\nMAXVAL 255\nTUPLTYPE GR" + raw({0}) + "Y\n"),
                     {"'GR\\x00Y'"}},
        invalid_case{"pam_no_newline_after_endhdr",
                     "P7\n" + pam_size + "DEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR " +
                         raw({1, 2, 3}),
                     {"expected a newline after ENDHDR", "at byte offset 59", "byte 0x01"}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// ---- a size limit ----

struct limit_case {
    const char* name;
    // The accepted image has its full raster of 100 * 50 = 5000 bytes. The refused ones end with
    // the header, so a reader that looked for pixels before checking the limit would, where there
    // are pixels to read, complain of missing data instead.
    std::string bytes;
    // The complete text, compared exactly, unlike the parts of invalid_case.
    const char* message; // empty when the image is read
};

// The limit itself is the same for the whole suite and is set in the test body; the parameter
// holds only the input and the outcome.
class SizeLimit : public testing::TestWithParam<limit_case> {};

// The limit is checked right after the header: the refused images have no pixel data.
TEST_P(SizeLimit, RefusesLargerImagesAtTheHeader) {
    const limit_case& c = GetParam();
    // Width first, then height, and both inclusive: 100 x 50 is read, while 101 x 50 and 1 x 51
    // are refused. Each side is checked by itself, not the number of pixels, so 200 x 0 is refused
    // although it has none.
    const tollax::size_limit at_most_100_x_50{100, 50};
    // Compares the first character, because message is a char pointer: comparing the pointer with
    // "" would compare addresses, not text.
    if (*c.message == '\0') {
        EXPECT_NO_THROW(read_bytes(c.bytes, at_most_100_x_50));
        // Leaves before the part below, which treats an accepted image as a failure.
        return;
    }
    try {
        read_bytes(c.bytes, at_most_100_x_50);
        FAIL() << "accepted";
    } catch (const tollax::input_error& e) {
        EXPECT_STREQ(e.what(), c.message);
        // A size beyond the limit concerns the image as a whole and not one byte of it, so neither
        // the message nor the error names an offset.
        EXPECT_EQ(e.offset(), std::nullopt);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Reader, SizeLimit,
    testing::Values(
        limit_case{"largest_accepted", "P5 100 50 255\n" + std::string(5000, '\x07'), ""},
        limit_case{"one_column_too_many", "P5 101 50 255\n",
                   "the image is 101 x 50 pixels: this program accepts at most 100 x 50 pixels"},
        limit_case{"one_row_too_many", "P1 1 51\n",
                   "the image is 1 x 51 pixels: this program accepts at most 100 x 50 pixels"},
        limit_case{"pam", pam("WIDTH 1\nHEIGHT 70000\nDEPTH 1\nMAXVAL 1\n"),
                   "the image is 1 x 70000 pixels: this program accepts at most 100 x 50 pixels"},
        limit_case{"no_rows_but_too_wide", "P3 200 0 255\n",
                   "the image is 200 x 0 pixels: this program accepts at most 100 x 50 pixels"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// width x height x 12 bytes is computed with overflow checks: on a 32-bit machine
// 65536 x 65537 pixels wrap to 65536 in a size_t, and the bits of 8 KB of data would be
// written past a block that small. The grid needs 48 GiB, more than a 32-bit process can
// address and more than the machines that run the tests have; elsewhere the data ends.
TEST(SizeProduct, IsCheckedForOverflow) {
    // A row of 65536 bits is 8192 bytes, so 8193 zeros give one full row and one byte of the
    // second. The header is 15 bytes long, which puts the end of the input at 15 + 8193 = 8208,
    // the offset expected below.
    const std::string bytes = "P4\n65536 65537\n" + std::string(8193, '\0');
    // Computed in double, since in a 32-bit size_t this product would wrap just as the test
    // describes. The value is far below 2^53 and therefore exact; divided by 2^30 it is a little
    // over 48, hence "48.0 GiB" in the message.
    const double needs = 65536.0 * 65537.0 * sizeof(pixel);
    // Which refusal is right depends on the machine: where the ceiling is below the need, the
    // image is refused for its memory; otherwise reading starts and runs out of data. The first
    // text stops at "more than the " because what follows it depends on the machine.
    const std::string says = double(tollax::memory_ceiling()) < needs
                                 ? "the image is 65536 x 65537 pixels, which need 48.0 GiB of "
                                   "memory: more than the "
                                 : "the pixel data ends early at byte offset 8208";
    try {
        read_bytes(bytes);
        FAIL() << "accepted";
    } catch (const tollax::input_error& e) {
        // Only the beginning is compared, as far as the expected text goes. A message shorter than
        // that is not cut by substr and simply compares unequal; the full one is printed on
        // failure.
        EXPECT_EQ(std::string(e.what()).substr(0, says.size()), says) << e.what();
        // Holds for either outcome: an offset named in the message must be the error's own, and if
        // none is named the error must have none.
        EXPECT_EQ(e.offset(), offset_named_in(e.what())) << e.what();
    }
}

} // namespace
