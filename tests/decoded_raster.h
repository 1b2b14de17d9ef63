// SPDX-License-Identifier: MIT
// A whole Interleaf raster decoded in memory by the library's raster reader, for the tests of
// that reader and for tests that look at what ileafconv wrote.
#ifndef ILEAFCONV_TESTS_DECODED_RASTER_H
#define ILEAFCONV_TESTS_DECODED_RASTER_H

#include <cstdint>
#include <string>
#include <vector>

struct decoded_raster {
    int width = 0;
    int height = 0;
    int bits_per_pixel = 0;
    int colour_count = 0; // the header's field
    // The rows as ileaf2pnm writes them, one after the other: PBM rows (bit_row) at 1 bit per
    // pixel, else 8-bit RGB rows (rgb_row).
    std::string pnm_rows;
    // Per pixel, row after row: at 1 bit per pixel the bit (1 = black), else 0xRRGGBB.
    std::vector<std::uint32_t> pixels;

    std::uint32_t at(int x, int y) const { return pixels[std::size_t(y * width + x)]; }
};

// Decodes the raster from a stream, a row at a time; throws tollax::input_error. The output
// grows as the rows arrive: a header's claim costs no memory. A row written beyond its size
// throws std::logic_error.
decoded_raster decode_raster(const std::string& raster);

#endif
