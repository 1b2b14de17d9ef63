// SPDX-License-Identifier: MIT
// TIFF files made by libtiff, in memory, for the TIFF module's suite.
#ifndef ILEAFCONV_TESTS_TIFF_ENCODING_H
#define ILEAFCONV_TESTS_TIFF_ENCODING_H

#include <cstdint>
#include <string>
#include <vector>

struct tiff_layout {
    int width = 1;
    int height = 1;
    int bits = 8;
    int samples = 1;                          // a pixel's, extra samples included
    int photometric = 1;                      // PHOTOMETRIC_MINISBLACK; YCbCr is given unsubsampled
    std::vector<std::uint16_t> extra_samples; // the ExtraSamples tag, when not empty
    bool separate_planes = false;
    int compression = 1; // COMPRESSION_NONE
    int tile_size = 0;   // square tiles of this size (a multiple of 16), or strips
    int rows_per_strip = 1;
    int orientation = 0;                   // the Orientation tag, when not 0
    int sample_format = 0;                 // the SampleFormat tag, when not 0
    std::vector<std::uint16_t> colour_map; // red, green and blue entries, when not empty
    int jpeg_quality = 0; // JPEG compression: fed RGB, stored YCbCr at this quality
};

// The image whose samples are given row after row, pixel by pixel, in the layout's order of
// a pixel's samples.
std::string encode_tiff(const tiff_layout& layout, const std::vector<std::uint16_t>& samples);

#endif
