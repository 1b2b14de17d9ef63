// SPDX-License-Identifier: MIT
#include "sample_images.h"

#include <random>

test_image three_colours() {
    return {
        3, 2, 255, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 255}, {0, 255, 0}, {255, 0, 0}}};
}

test_image many_colours() {
    // The pixels are made as one row of 30000 and then reread as 100 rows of 300: 300 * 100 leaves
    // the count unchanged, which test_image::at needs.
    test_image image = image_with_colours(300 * 100);
    image.width = 300;
    image.height = 100;
    return image;
}

test_image random_colours(int width, int height, pixval maxval, unsigned seed) {
    test_image image{width, height, maxval, {}};
    std::mt19937 random(seed);
    std::uniform_int_distribution<pixval> sample(0, maxval);
    // The product is taken in long, so that it is not limited to int where long is wider.
    for (long i = 0; i < long(width) * height; ++i) {
        // Red, green and blue are drawn in that order from one generator, so a seed repeats its
        // image.
        const pixval r = sample(random);
        const pixval g = sample(random);
        image.pixels.push_back({r, g, sample(random)});
    }
    return image;
}

std::string random_ppm(int width, int height, pixval maxval, unsigned seed) {
    return encode_pnm(random_colours(width, height, maxval, seed), pnm_encoding::raw_ppm);
}
