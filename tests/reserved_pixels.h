// SPDX-License-Identifier: MIT
// A pixel grid for a decoder to write into that takes memory only where it is written: the
// suites of the format modules decode a tiny file claiming a huge image into one, and see
// how little the decoder touched before it refused the file.
#ifndef ILEAFCONV_TESTS_RESERVED_PIXELS_H
#define ILEAFCONV_TESTS_RESERVED_PIXELS_H

#include <tollax/tollax.h>

#include <cstddef>

class reserved_pixels {
  public:
    // Address space for count pixels, not backed by memory until written; data() is null when
    // the address space cannot be had (as in a 32-bit process).
    explicit reserved_pixels(std::size_t count);
    reserved_pixels(const reserved_pixels&) = delete;
    reserved_pixels& operator=(const reserved_pixels&) = delete;
    ~reserved_pixels();

    pixel* data() const { return pixels_; }

    // The bytes of the grid that have been written: those of its pages in memory.
    std::size_t resident_bytes() const;

  private:
    pixel* pixels_ = nullptr;
    std::size_t bytes_ = 0;
};

// The largest memory the process has held so far, in bytes.
std::size_t peak_resident_bytes();

#endif
