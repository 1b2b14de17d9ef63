// SPDX-License-Identifier: MIT
#include "image_expectation.h"

#include <gtest/gtest.h>

// The checks are EXPECT, not ASSERT, so one failed check still lets the others report their
// differences.
void expect_image(const tollax::image& read, const test_image& expected) {
    EXPECT_EQ(read.width, expected.width);
    EXPECT_EQ(read.height, expected.height);
    EXPECT_EQ(read.maxval, expected.maxval);
    EXPECT_EQ(pixels_of(read), expected.pixels);
}
