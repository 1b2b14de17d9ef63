// SPDX-License-Identifier: MIT
// Choosing the palette of an image of 8-bit samples: the colours that make the squared error
// of the image drawn in them small.
#ifndef TOLLAX_PALETTE_DESIGN_H
#define TOLLAX_PALETTE_DESIGN_H

#include "nearest_colour.h"
#include "tollax/tollax.h"

#include <cstddef>
#include <vector>

namespace tollax {

// At most max_colours (2 to 256) distinct colours, in sixteenths of a sample, for the cols x
// rows pixels, whose samples are 0 to 255. A histogram at 6 bits a sample (of evenly spread
// rows in a large image) gives the cells, each
// with its pixels' mean colour and count; boxes of cells are split, the one of the largest
// squared error first, where the split leaves the least; then k-means (Lloyd's iterations)
// on the cells moves each colour to the mean of the cells nearest to it. Throws
// std::bad_alloc.
std::vector<rgb> design_palette(const pixel* pixels, std::size_t cols, std::size_t rows,
                                int max_colours);

} // namespace tollax

#endif
