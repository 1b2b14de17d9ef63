// SPDX-License-Identifier: MIT
// One input for every kind of failure that reading an image reports, with the message and
// byte offset it gives: the table the suites of namespace tollax share.
#ifndef ILEAFCONV_TESTS_READING_FAULTS_H
#define ILEAFCONV_TESTS_READING_FAULTS_H

#include <tollax/tollax.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Builds a table of malformed or oversized image inputs, each paired with the limit to read it
// under and the exact message and byte offset the failure must give. The rows run from the choice
// of format through the header and the samples to the limits on size and memory. Each call builds
// the table afresh, so callers share no state and may change their copy. An offset stands twice in
// a row, inside the message and as a number, and the two must be changed together.
struct reading_fault {
    const char* name;
    // A plain literal converts to a string only up to its first zero byte, so an input that
    // contains one needs an explicit length or the s suffix.
    std::string bytes;
    // The two rows that set a limit carry complete pixel data, so that nothing but the limit can
    // make them fail.
    tollax::size_limit limit;
    std::string message;
    // Counted from 0 at the first byte of the input; nullopt where the message names no place, as
    // for empty input and the two limits, which concern the whole image.
    std::optional<std::uint64_t> offset;
};

inline std::vector<reading_fault> reading_faults() {
    using namespace std::string_literals;
    // These are 3 + 8 + 9 = 20 bytes, so a line appended here starts at offset 20, one after
    // "DEPTH 1\n" at 28, and one after a further "MAXVAL 1\n" at 37. A change to this prefix
    // shifts the offsets of the rows built on it.
    const std::string pam_size = "P7\nWIDTH 1\nHEIGHT 1\n";
    const tollax::size_limit any;
    // An offset need not be the end of the input: in pixel_data_ends the header takes 11 bytes and
    // the first pixel bytes 11 to 13, so the incomplete second pixel is reported at its start, 14,
    // though the input has 15 bytes. In more_memory_than_allowed, 9 pixels of 12 bytes make the
    // 108 that exceed 100.
    return {
        {"empty", "", any,
         "the input is empty: expected PNM (P1 to P7), PNG, JPEG, GIF, TIFF, WebP or an Interleaf "
         "raster",
         std::nullopt},
        {"not_an_image", "GIF90a", any, // near a GIF signature, which it does not match
         "not an image that tollax reads: expected PNM (P1 to P7), PNG, JPEG, GIF, TIFF, WebP or "
         "an Interleaf raster "
         "at byte offset 0, found 'G' followed by 'I'",
         0},
        {"not_pnm", "P8", any,
         "not a PNM image: expected the magic number P1 to P7 at byte offset 0, found 'P' "
         "followed by '8'",
         0},
        {"unread_format", "BM", any,
         "a BMP image at byte offset 0, which tollax does not read: expected PNM (P1 to P7), "
         "PNG, JPEG, GIF, TIFF, WebP or an Interleaf raster",
         0},
        {"header_ends", "P6 3", any, "the header ends early at byte offset 4: expected the height",
         4},
        {"not_a_number", "P2 x", any,
         "expected the width (a decimal number) at byte offset 3, found 'x'", 3},
        {"width_too_large", "P5 2147483648 1 255\n", any,
         "the width at byte offset 3 is too large (at most 2147483647)", 3},
        {"maxval_zero", "P5 1 1 0\n", any, "the maxval at byte offset 7 is 0: expected 1 to 65535",
         7},
        {"no_space_after_header", "P5 1 1 255x", any,
         "expected a white-space byte after the header at byte offset 10, found 'x'", 10},
        {"pam_line_goes_on", "P7\nWIDTH 1 x\n", any,
         "expected the end of the line after the width at byte offset 11, found 'x'", 11},
        {"pam_tupltype_too_long", pam_size + "TUPLTYPE " + std::string(70, 'A') + "\n", any,
         "unsupported PAM tuple type '" + std::string(64, 'A') +
             "'... (longer than 64 bytes) at byte offset 20: expected BLACKANDWHITE, GRAYSCALE "
             "or RGB, or one of them with _ALPHA",
         20},
        {"pam_depth_implies_nothing", pam_size + "DEPTH 5\nMAXVAL 255\nENDHDR\n", any,
         "the PAM header has no TUPLTYPE, and its depth 5 at byte offset 20 implies none: "
         "expected a TUPLTYPE line, or depth 1 to 4",
         20},
        {"pam_header_ends", pam_size, any,
         "the PAM header ends early at byte offset 20: expected ENDHDR", 20},
        {"pam_endhdr_goes_on", pam_size + "ENDHDR x\n", any,
         "expected a newline after ENDHDR at byte offset 27, found 'x'", 27},
        {"pam_unknown_field", "P7\nCOLOUR 1\n", any,
         "unknown PAM header field 'COLOUR' at byte offset 3: expected WIDTH, HEIGHT, DEPTH, "
         "MAXVAL, TUPLTYPE or ENDHDR",
         3},
        {"pam_lacks_a_field", pam_size + "ENDHDR\n", any,
         "the PAM header lacks the DEPTH field (the header ends at byte offset 27)", 27},
        {"pam_unknown_tuple_type", pam_size + "DEPTH 1\nMAXVAL 1\nTUPLTYPE CMYK\nENDHDR\n", any,
         "unsupported PAM tuple type 'CMYK' at byte offset 37: expected BLACKANDWHITE, "
         "GRAYSCALE or RGB, or one of them with _ALPHA",
         37},
        {"pam_depth_against_tuple_type", pam_size + "DEPTH 1\nMAXVAL 1\nTUPLTYPE RGB\nENDHDR\n",
         any, "the PAM depth 1 at byte offset 20 does not fit the tuple type RGB: expected depth 3",
         20},
        {"pam_maxval_against_tuple_type",
         pam_size + "DEPTH 1\nMAXVAL 2\nTUPLTYPE BLACKANDWHITE\nENDHDR\n", any,
         "the PAM maxval 2 at byte offset 28 does not fit the tuple type BLACKANDWHITE: "
         "expected maxval 1",
         28},
        {"plain_sample_not_a_number", "P2 1 1 255\nx", any,
         "expected a sample (a decimal number) at byte offset 11, found 'x'", 11},
        {"plain_sample_above_maxval", "P2 1 1 7\n8", any,
         "the sample at byte offset 9 exceeds the maxval 7", 9},
        {"plain_bit_not_a_bit", "P1 1 1\n2", any,
         "expected a bit (0 or 1) at byte offset 7, found '2'", 7},
        {"raw_sample_above_maxval", "P5 2 1 7\n\x01\x08", any,
         "sample 8 at byte offset 10 exceeds the maxval 7", 10},
        {"pixel_data_ends", "P6 2 1 255\n\x01\x02\x03\x04", any,
         "the pixel data ends early at byte offset 14 after 1 of 2 pixels", 14},
        {"wider_than_allowed",
         "P5 3 1 255\n\x01\x02\x03",
         {2, 2},
         "the image is 3 x 1 pixels: this program accepts at most 2 x 2 pixels",
         std::nullopt},
        {"more_memory_than_allowed",
         "P5 3 3 255\n" + std::string(9, '\x07'),
         {.max_memory = 100},
         "the image is 3 x 3 pixels, which need 108 bytes of memory: more than the 100 bytes "
         "this reading may take",
         std::nullopt},
    };
}

#endif
