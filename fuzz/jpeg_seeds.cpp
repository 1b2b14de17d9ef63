// SPDX-License-Identifier: MIT
// JPEG seeds: baseline, progressive and arithmetic-coded, grey, colour with subsampled chroma,
// CMYK with and without Adobe's marker, YCCK, and an EXIF orientation.
#include "format_seeds.h"
#include "jpeg_encoding.h"

#include <cstdint>
#include <vector>

namespace {

// Builds small JPEG files in memory, one for each coding variant, from a fixed byte pattern. An
// entry starts from a colour model and a quality and changes at most one further option. The
// component count travels apart from the options, so the two must agree: 1 for grey, 3 for RGB, 4
// for CMYK and YCCK.
std::vector<std::uint8_t> samples(int width, int height, int components) {
    std::vector<std::uint8_t> out;
    for (int k = 0; k < width * height * components; ++k)
        out.push_back(std::uint8_t(k * 37 + k / 7));
    return out;
}

jpeg_options coded(jpeg_colour colour, int quality) {
    jpeg_options options;
    options.colour = colour;
    options.quality = quality;
    return options;
}

// Neither 9 nor 7 is a multiple of JPEG's 8-sample block, so the edge blocks are only partly
// filled.
std::string jpeg(int components, const jpeg_options& options) {
    return encode_jpeg(9, 7, samples(9, 7, components), options);
}

} // namespace

std::vector<seed> jpeg_seeds() {
    jpeg_options grey = coded(jpeg_colour::grey, 90);
    jpeg_options subsampled = coded(jpeg_colour::rgb, 75);
    subsampled.full_chroma = false;
    jpeg_options progressive = coded(jpeg_colour::rgb, 90);
    progressive.progressive = true;
    jpeg_options arithmetic = coded(jpeg_colour::rgb, 90);
    arithmetic.arithmetic = true;
    jpeg_options oriented = coded(jpeg_colour::rgb, 90);
    // Orientation 6 means a quarter turn clockwise for display: 9 by 7 is shown as 7 by 9.
    oriented.app1_markers = {exif_with_orientation(6, true)};
    return {{"jpeg-grey", jpeg(1, grey)},
            {"jpeg-rgb-subsampled", jpeg(3, subsampled)},
            {"jpeg-progressive", jpeg(3, progressive)},
            {"jpeg-arithmetic", jpeg(3, arithmetic)},
            {"jpeg-cmyk-adobe", jpeg(4, coded(jpeg_colour::cmyk, 90))},
            {"jpeg-cmyk-plain", jpeg(4, coded(jpeg_colour::cmyk_without_adobe_marker, 90))},
            {"jpeg-ycck", jpeg(4, coded(jpeg_colour::ycck, 90))},
            {"jpeg-exif-orientation-6", jpeg(3, oriented)}};
}
