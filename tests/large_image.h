// SPDX-License-Identifier: MIT
// An image whose grid is large enough that a second core brings in its fresh pages while the
// reading decodes into it (several MiB), and the same file with a bad sample half-way, whose
// failure must stop that helper at once.
#ifndef ILEAFCONV_TESTS_LARGE_IMAGE_H
#define ILEAFCONV_TESTS_LARGE_IMAGE_H

#include "test_image.h"

#include <string>

// 1000 x 700 pixels: a grid of 8.4 MB, every row different.
inline test_image large_image() {
    test_image image{1000, 700, 255, {}};
    image.pixels.reserve(std::size_t(image.width) * std::size_t(image.height));
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            image.pixels.push_back({pixval(x % 256), pixval(y % 256), pixval((x + 3 * y) % 251)});
    return image;
}

// The raw PPM of the image at maxval 254 whose first sample past the middle of the pixel
// data is 255; and the message its reading fails with.
struct cut_by_a_bad_sample {
    std::string bytes;
    std::string message;
};

inline cut_by_a_bad_sample with_a_bad_sample_half_way(const test_image& image) {
    test_image limited = image;
    limited.maxval = 254;
    for (pixel& p : limited.pixels)
        p = {p.r % 255, p.g % 255, p.b % 255};
    std::string bytes = encode_pnm(limited, pnm_encoding::raw_ppm);
    const std::size_t data = bytes.size() - 3 * limited.pixels.size();
    const std::size_t bad = data + 3 * (limited.pixels.size() / 2);
    bytes[bad] = char(255);
    return {bytes, "sample 255 at byte offset " + std::to_string(bad) + " exceeds the maxval 254"};
}

#endif
