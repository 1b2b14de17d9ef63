// SPDX-License-Identifier: MIT
// Drawing an image of 8-bit samples in the colours of a palette.
#ifndef TOLLAX_PALETTE_MAPPING_H
#define TOLLAX_PALETTE_MAPPING_H

#include "tollax/tollax.h"

#include <cstddef>
#include <vector>

namespace tollax {

// Replaces each of the cols x rows pixels (samples 0 to 255) by a colour of the palette (1 to
// 256 distinct colours, samples 0 to 255): the nearest to it, or with dither the nearest to
// the middle of the 4 x 4 x 4 cell of colours that holds it plus the error diffused from its
// neighbours done before it, by serpentine Floyd-Steinberg. A large image is dithered in eight
// bands of rows, each on its own, so that they can be done at once. Throws std::bad_alloc.
void map_to_palette(pixel* pixels, std::size_t cols, std::size_t rows,
                    const std::vector<pixel>& palette, bool dither);

} // namespace tollax

#endif
