// SPDX-License-Identifier: MIT
// Images made on the spot for tests that run the program.
#ifndef ILEAFCONV_TESTS_SAMPLE_IMAGES_H
#define ILEAFCONV_TESTS_SAMPLE_IMAGES_H

#include <random>
#include <string>

// A raw PPM (P6) of random samples, two bytes each when maxval is 256 or more: at any
// useful size it has far more than 256 colours.
inline std::string random_ppm(int width, int height, unsigned maxval, unsigned seed) {
    std::string image = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n" +
                        std::to_string(maxval) + "\n";
    std::mt19937 random(seed);
    std::uniform_int_distribution<unsigned> sample(0, maxval);
    for (long i = 0; i < 3L * width * height; ++i) {
        unsigned s = sample(random);
        if (maxval >= 256) image += char(s >> 8);
        image += char(s & 0xFF);
    }
    return image;
}

#endif
