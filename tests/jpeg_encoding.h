// SPDX-License-Identifier: MIT
// JPEG files made by libjpeg's compressor for the JPEG module's suite, and libjpeg's own
// decoding of them to compare with.
#ifndef ILEAFCONV_TESTS_JPEG_ENCODING_H
#define ILEAFCONV_TESTS_JPEG_ENCODING_H

#include <cstdint>
#include <string>
#include <vector>

// How the samples are given and stored. grey: 1 sample a pixel; rgb: 3, stored as YCbCr;
// cmyk: 4 inks (255 is full ink), stored as CMYK with an Adobe marker and so inverted, as
// Photoshop does; cmyk_without_adobe_marker: the inks as they are, with no Adobe marker;
// ycck: the inks stored inverted as YCCK, with the Adobe marker.
enum class jpeg_colour { grey, rgb, cmyk, cmyk_without_adobe_marker, ycck };

struct jpeg_options {
    jpeg_colour colour = jpeg_colour::rgb;
    int quality = 100;
    bool progressive = false;
    bool arithmetic = false;
    // Every component at full resolution; otherwise libjpeg's default 2x2 chroma.
    bool full_chroma = true;
    // The data of APP1 markers written, in this order, after the frame's first markers.
    std::vector<std::string> app1_markers;
};

// The width x height image whose samples are given row after row, pixel by pixel.
std::string encode_jpeg(int width, int height, const std::vector<std::uint8_t>& samples,
                        const jpeg_options& options = {});

// The data of an EXIF APP1 marker whose IFD0 holds only the orientation tag (0x0112, a SHORT).
std::string exif_with_orientation(int orientation, bool big_endian);

// The image libjpeg itself decodes, as RGB: 3 samples a pixel, row after row.
std::vector<std::uint8_t> decode_with_libjpeg(const std::string& jpeg);

#endif
