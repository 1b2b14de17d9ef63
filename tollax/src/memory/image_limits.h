// SPDX-License-Identifier: MIT
// Whether an image of a given size may be read: the check that every format's reading makes
// right after the image's header, before it takes any memory for the pixels.
#ifndef TOLLAX_IMAGE_LIMITS_H
#define TOLLAX_IMAGE_LIMITS_H

#include "tollax/tollax.h"

#include <cstddef>

namespace tollax {

// The pixels of a width x height image, once it is known that the image is within the
// reading's width and height, and that the image, of bytes_per_pixel bytes a pixel (12 for a
// pixel grid, 0 for a reading that keeps no image), fits in the memory the reading may take
// and in the address space. Throws input_error naming the limit otherwise.
std::size_t pixels_within_limits(int width, int height, const size_limit& limit,
                                 std::size_t bytes_per_pixel = sizeof(pixel));

} // namespace tollax

#endif
