// SPDX-License-Identifier: MIT
// Reads an Interleaf raster (raster_layout.h) from a stream, one row at a time, and gives
// each row as a row of a PNM image: a raw PBM row (a 1-bit is black) at 1 bit per pixel, a
// raw PPM row of maxval 255 at 8 and 24 bits per pixel. Memory is bounded by a row.
#ifndef ILEAFCONV_RASTER_READER_H
#define ILEAFCONV_RASTER_READER_H

#include <array>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <vector>

// A raster that is malformed, truncated or unreadable; what() is one line such as
// "the version is 3, expected 4 at byte offset 4".
class raster_error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class raster_reader {
  public:
    // Reads and checks the header and, at 8 bits per pixel, the palette, starting at the
    // stream's current position (byte offset 0 of the messages). Throws raster_error.
    explicit raster_reader(std::FILE* input);

    int width() const { return width_; }
    int height() const { return height_; }
    int bits_per_pixel() const { return bits_per_pixel_; }
    int colour_count() const { return colour_count_; } // the header's field
    // At 8 bits per pixel, the palette's colour at index (below 256), as red, green, blue.
    std::array<unsigned char, 3> palette_colour(int index) const;
    // The bytes of a PNM row: (width + 7) / 8 at 1 bit per pixel, 3 x width at 8 and 24.
    std::size_t pnm_row_size() const;

    // For a stream that can seek back: checks that it holds every row and that every colour
    // index lies below the colour count, then returns to the first row. Throws the
    // raster_error that reading the rows would throw.
    void check_pixel_data();

    // Reads the next of the height rows and writes its PNM row, pnm_row_size() bytes, to
    // pnm_row. Throws raster_error.
    void read_row(unsigned char* pnm_row);

  private:
    void read_header();
    void read_palette();
    void read_stored_row();
    void check_colour_indices() const;
    [[noreturn]] void fail_short_row(std::size_t got) const;

    std::FILE* input_;
    std::uint64_t offset_ = 0; // of the next byte to read, from the raster's start
    int width_ = 0;
    int height_ = 0;
    int bits_per_pixel_ = 0;
    int colour_count_ = 0;
    int rows_read_ = 0;
    std::size_t stored_row_size_ = 0;
    std::vector<unsigned char> stored_row_;
    // Each entry as the bytes red, green, blue and five zeros, in memory order.
    std::array<std::uint64_t, 256> palette_{};
};

#endif
