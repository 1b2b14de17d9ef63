// SPDX-License-Identifier: MIT
// The caller's rows of a pixel_rows, a row at a time as pixels: grey samples become three
// equal ones, alpha is composited over the background as the reading composites a PNG's.
#ifndef TOLLAX_CALLER_ROWS_H
#define TOLLAX_CALLER_ROWS_H

#include "tollax/tollax.h"

namespace tollax {

class caller_rows {
  public:
    // Throws std::invalid_argument for rows that a raster cannot hold (check_raster_size), that
    // are not 1 to 4 channels of 8 or 16 bits, that have no data for their pixels, or that
    // overlap (a stride shorter than a row's bytes).
    explicit caller_rows(const pixel_rows& rows);

    int width() const noexcept { return rows_.width; }
    int height() const noexcept { return rows_.height; }
    pixval maxval() const noexcept { return maxval_; }

    // Row y's width pixels, made at buffer.
    const pixel* row(int y, pixel* buffer) const noexcept;

  private:
    using row_conversion = void (*)(const unsigned char* samples, std::size_t width, pixel* out,
                                    const pixel& backdrop, pixval maxval);

    pixel_rows rows_;
    pixval maxval_;
    pixel backdrop_;
    row_conversion convert_;
};

} // namespace tollax

#endif
