// SPDX-License-Identifier: MIT
// Images that several suites run the programs on.
#ifndef ILEAFCONV_TESTS_SAMPLE_IMAGES_H
#define ILEAFCONV_TESTS_SAMPLE_IMAGES_H

#include "test_image.h"

#include <string>

// 3 x 2 pixels of three colours at maxval 255, red, green, blue and then blue, green, red:
// an 807-byte raster at 8 bits per pixel.
test_image three_colours();

// 300 x 100 pixels of 30000 colours (image_with_colours in rows): a 90031-byte raster at 24
// bits per pixel, more than a pipe holds.
test_image many_colours();

// Random samples, two bytes each in a raw file when maxval is 256 or more: at any useful size
// far more than 256 colours.
test_image random_colours(int width, int height, pixval maxval, unsigned seed);

// random_colours as a raw PPM (P6).
std::string random_ppm(int width, int height, pixval maxval, unsigned seed);

#endif
