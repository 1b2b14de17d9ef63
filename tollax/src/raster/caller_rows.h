// SPDX-License-Identifier: MIT
// The caller's rows, of a row_source or a pixel_rows, a band at a time, each row as pixels:
// grey samples become three equal ones, premultiplied samples are divided by their alpha as Qt
// divides them, alpha is composited over the background as the reading composites a PNG's.
#ifndef TOLLAX_CALLER_ROWS_H
#define TOLLAX_CALLER_ROWS_H

#include "tollax/tollax.h"

namespace tollax {

// The row_source of a pixel_rows: one band of all its rows. Throws std::invalid_argument for
// rows that a raster cannot hold (check_raster_size), that are not 1 to 4 channels of 8 or 16
// bits, that have no data for their pixels, or that overlap (a stride shorter than a row's
// bytes).
row_source source_of(const pixel_rows& rows);

class caller_rows {
  public:
    // Throws std::invalid_argument for rows that a raster cannot hold, of another layout or
    // bits, or without band.
    explicit caller_rows(const row_source& rows);

    int width() const noexcept { return rows_.width; }
    int height() const noexcept { return rows_.height; }
    pixval maxval() const noexcept { return maxval_; }

    // The band from row first on (below the height), checked. Throws std::invalid_argument
    // for a band of no rows, of more than are left, without data or with a stride shorter than
    // a row; or what the source throws.
    row_band band(int first) const;
    // Pixels x to x + count of the band's row y as pixels, made at buffer (room for count).
    const pixel* pixels(const row_band& band, int y, int x, int count,
                        pixel* buffer) const noexcept;
    // Whether the rows' samples are the raster's bytes as they are: 8 bits without alpha.
    bool has_plane_rows() const noexcept { return planes_ != nullptr; }
    // With has_plane_rows, the band's row y as the raster's three plane rows at 24 bits
    // (raster_row_size(width, 24) bytes at row), straight from the samples.
    void plane_row(const row_band& band, int y, unsigned char* row) const noexcept;

  private:
    using row_conversion = void (*)(const unsigned char* samples, std::size_t width, pixel* out,
                                    const pixel& backdrop);
    using plane_conversion = void (*)(const unsigned char* samples, std::size_t width,
                                      unsigned char* row);

    row_source rows_;
    std::size_t pixel_bytes_;
    std::size_t row_bytes_;
    pixval maxval_;
    pixel backdrop_;
    row_conversion convert_;
    plane_conversion planes_ = nullptr;
};

// Row after row of a caller_rows, top to bottom: each band asked for once, as the rows reach it.
class rows_in_order {
  public:
    explicit rows_in_order(const caller_rows& rows) : rows_(rows) {}
    // Makes row y, the row after the last one at hand or one of those (0 first), and the rows
    // after it in its band at hand; returns how many.
    int at_hand(int y);
    // For a row y at hand, pixels x to x + count, made at buffer; and the row as
    // caller_rows::plane_row makes it. Only read the band: from several threads at once.
    const pixel* operator()(int y, int x, int count, pixel* buffer) const noexcept;
    void plane_row(int y, unsigned char* row) const noexcept;

  private:
    const caller_rows& rows_;
    row_band band_;
    int first_ = 0; // of band_
};

} // namespace tollax

#endif
