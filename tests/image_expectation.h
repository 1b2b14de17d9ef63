// SPDX-License-Identifier: MIT
// The check that an image the library read is the one expected, for the suites (apart from
// test_image, which programs without GoogleTest build too).
#ifndef ILEAFCONV_TESTS_IMAGE_EXPECTATION_H
#define ILEAFCONV_TESTS_IMAGE_EXPECTATION_H

#include "test_image.h"

// Expects the image the library read to be the expected one: size, maxval and every pixel.
void expect_image(const tollax::image& read, const test_image& expected);

#endif
