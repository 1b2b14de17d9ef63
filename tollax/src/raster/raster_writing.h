// SPDX-License-Identifier: MIT
// What the raster's writers share beyond the pieces of the public header.
#ifndef TOLLAX_RASTER_WRITING_H
#define TOLLAX_RASTER_WRITING_H

#include "tollax/tollax.h"

namespace tollax {

// Throw std::invalid_argument for an image that the raster does not take: a width or height
// that the header's 16-bit fields do not hold (or a negative one), a maxval outside 1 to 65535.
void check_raster_size(int width, int height);
void check_maxval(pixval maxval);

} // namespace tollax

#endif
