// SPDX-License-Identifier: MIT
// WebP files made by libwebp's encoders in memory, for the WebP module's tests and the
// fuzzer's seeds.
#ifndef ILEAFCONV_TESTS_WEBP_ENCODING_H
#define ILEAFCONV_TESTS_WEBP_ENCODING_H

#include <cstdint>
#include <string>
#include <vector>

// An image of 8-bit red, green, blue and alpha samples, row after row from the top.
struct rgba_image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// A still image, lossless: every sample kept (the alpha too, or none at all).
std::string encode_webp_lossless_rgba(const rgba_image& image);
std::string encode_webp_lossless_rgb(const rgba_image& image);

// A still image, lossy at the quality given (0 to 100), without alpha or with it.
std::string encode_webp_lossy_rgb(const rgba_image& image, float quality);
std::string encode_webp_lossy_rgba(const rgba_image& image, float quality);

// An animation of the canvases given, one frame each, 100 ms apart, lossless. libwebp's
// animation encoder stores each frame as the smallest rectangle that it needs.
std::string encode_webp_animation(const std::vector<rgba_image>& canvases);

// The image's red, green and blue samples, 3 bytes a pixel.
std::vector<std::uint8_t> rgb_samples(const rgba_image& image);

// Each function throws std::runtime_error when libwebp refuses the image.

#endif
