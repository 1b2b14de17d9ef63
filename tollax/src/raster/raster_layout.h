// SPDX-License-Identifier: MIT
// The Interleaf raster, as the writers make it (raster_writing.cpp) and the raster decoder
// takes it; all integers are big-endian:
//
//   offset  size  content
//        0     4  signature 0x89 'O' 'P' 'S'
//        4     2  version: 4
//        6     2  75
//        8     2  75
//       10     4  byte-order mark 0x01 0x02 0x03 0x04
//       14     4  0
//       18     2  width
//       20     2  height
//       22     2  bits per pixel: 1, 8 or 24
//       24     1  0
//       25     1  kind: 0x20 at 1 bit per pixel, 0x29 at 8 and 24
//       26     3  0
//       29     2  colour count at 8 bits per pixel, else 0
//       31   768  palette, 8 bits per pixel only: 256 red, 256 green, 256 blue bytes
//   31/799     -  rows, top to bottom, each padded with 0x00 to an even length:
//                   1 bit:   8 pixels a byte, leftmost in the top bit; 1 = index not 0
//                   8 bits:  the colour index of each pixel
//                   24 bits: a red, a green and a blue plane row of scaled samples
//
// A sample s becomes the byte s * 255 / maxval. The sizes of the header, the palette and the
// rows are in the public header (raster_header_size, raster_palette_size, raster_row_size).
#ifndef TOLLAX_RASTER_LAYOUT_H
#define TOLLAX_RASTER_LAYOUT_H

#include "tollax/tollax.h"

// Bytes 0 to 17: the signature, the version, the two 75s, the byte-order mark and the zeros.
constexpr unsigned char raster_leading_bytes[18] = {0x89, 'O', 'P', 'S', 0, 4, 0, 75, 0,
                                                    75,   1,   2,   3,   4, 0, 0, 0,  0};
constexpr int raster_signature_offset = 0;
constexpr int raster_signature_size = 4;
constexpr int raster_version_offset = 4;
constexpr unsigned raster_version = 4;
constexpr int raster_byte_order_offset = 10;
constexpr int raster_byte_order_size = 4;
constexpr int raster_width_offset = 18;
constexpr int raster_height_offset = 20;
constexpr int raster_depth_offset = 22;
constexpr int raster_kind_offset = 25;
constexpr int raster_colour_count_offset = 29;

constexpr unsigned raster_kind_bilevel = 0x20; // 1 bit per pixel
constexpr unsigned raster_kind_colour = 0x29;  // 8 and 24 bits per pixel

constexpr int raster_palette_colours = 256;
static_assert(tollax::raster_palette_size == 3 * raster_palette_colours);

constexpr unsigned raster_kind(int bits_per_pixel) {
    return bits_per_pixel == 1 ? raster_kind_bilevel : raster_kind_colour;
}

#endif
