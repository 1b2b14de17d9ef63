// Reads an Interleaf raster back for the tests, written from the format alone: it shares no
// code with the writer. On the way it checks every fixed header byte, the kind code, the
// palette entries beyond the colour count, every padding byte and bit, and the file length.
#ifndef ILEAFCONV_TESTS_INTERLEAF_DECODER_H
#define ILEAFCONV_TESTS_INTERLEAF_DECODER_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct interleaf_raster {
    int width = 0;
    int height = 0;
    int bits_per_pixel = 0;
    int colour_count = 0; // the header's field; 0 at 1 and 24 bits per pixel
    // 8 bits per pixel only: palette[0] the red run, [1] green, [2] blue, 256 bytes each.
    std::array<std::array<std::uint8_t, 256>, 3> palette{};
    // Per pixel, row after row: the bit at 1 bit per pixel, the colour index at 8, and the
    // samples packed as 0xRRGGBB at 24.
    std::vector<std::uint32_t> values;

    std::uint32_t value(int x, int y) const { return values[std::size_t(y * width + x)]; }
    // At 8 and 24 bits per pixel: the pixel's colour as 0xRRGGBB (through the palette at 8).
    std::uint32_t colour(int x, int y) const;
};

// Throws std::runtime_error saying what is wrong and at which offset.
interleaf_raster decode_interleaf(const std::string& file);

#endif
