// SPDX-License-Identifier: MIT
// The colour census of pixels that are not a pixel grid, as take_census takes it of a grid.
#ifndef TOLLAX_CENSUS_H
#define TOLLAX_CENSUS_H

#include "tollax/tollax.h"

#include <functional>
#include <optional>
#include <vector>

namespace tollax {

// Row y of an image: rows(y, buffer) gives its pixels, made at buffer (room for the width's
// pixels) or wherever they are. The census may ask from two threads at once, each with a
// buffer of its own.
using pixel_row_source = std::function<const pixel*(int y, pixel* buffer)>;

// take_census of the height rows of width pixels that rows gives, each asked for once (or,
// for more colours than a collision-free table holds, twice); memory a row for each of the
// two cores the census may use, and the census's tables. Throws std::bad_alloc, or what rows
// throws.
std::optional<std::vector<pixel>> take_census(int width, int height, const pixel_row_source& rows,
                                              int maxcolors);

} // namespace tollax

#endif
