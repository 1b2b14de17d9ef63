// SPDX-License-Identifier: MIT
// A pixel grid for a decoder to write into that takes memory only where it is written: the
// suites of the format modules decode a tiny file claiming a huge image into one, and see
// how little the decoder touched before it refused the file.
#ifndef ILEAFCONV_TESTS_RESERVED_PIXELS_H
#define ILEAFCONV_TESTS_RESERVED_PIXELS_H

#include <tollax/tollax.h>

#include <cstddef>
#include <string>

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

// Decodes a bomb, a small file whose header claims 16383 x 16383 pixels, with the module's
// decoder into a reserved grid: the header must say so at no cost, and the decoding must fail
// having written at most most_written bytes of the grid and grown the process by at most
// most_grown bytes. Skips the test where the address space cannot be had.
void expect_bomb_refused_cheaply(const std::string& bomb, std::size_t most_written,
                                 std::size_t most_grown);

#endif
