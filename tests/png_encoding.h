// SPDX-License-Identifier: MIT
// PNG files made by the tests with libspng's encoder, and PNG chunks made by hand (for what the
// encoder does not write: animation chunks, wrong sizes).
#ifndef ILEAFCONV_TESTS_PNG_ENCODING_H
#define ILEAFCONV_TESTS_PNG_ENCODING_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "test_image.h"

// A PNG image as its samples: colour type 0 grey, 2 RGB, 3 palette, 4 grey and alpha,
// 6 RGB and alpha; bit depth 1, 2, 4, 8 or 16 as PNG allows for the colour type.
struct png_image {
    int width = 0;
    int height = 0;
    int colour_type = 2;
    int bit_depth = 8;
    bool interlaced = false;
    std::vector<std::uint16_t> samples; // row after row, every channel of each pixel
    std::vector<std::array<std::uint8_t, 3>> palette;
    std::vector<std::uint8_t> palette_alpha; // tRNS of a palette image
    // tRNS of a grey (the first sample) or RGB image: the colour that is transparent.
    std::optional<std::array<std::uint16_t, 3>> transparent;
};

// The image as a PNG file.
std::string encode_png(const png_image& image);

// The test image as an 8-bit RGB PNG (16-bit from maxval 256 on, its samples as they are).
std::string encode_png(const test_image& image);

// A chunk: its length, type, data and CRC.
std::string png_chunk(std::string_view type, std::string_view data);

// The file's chunks after the signature, in order, each as png_chunk made it.
std::vector<std::string> png_chunks(const std::string& file);

// The signature that starts every PNG file.
inline constexpr std::string_view png_signature{"\x89PNG\r\n\x1a\n", 8};

// An image decoded by libspng alone, at 8 bits a sample (16-bit samples as they are), for
// checking what the programs write: width, height, maxval (1 for a 1-bit grey image, whose
// samples are 0 or 1), pixels; and the colour type and bit depth of the file.
struct png_decoded {
    test_image image;
    int colour_type = 0;
    int bit_depth = 0;
    std::size_t palette_size = 0;
};
png_decoded decode_png(const std::string& file);

#endif
