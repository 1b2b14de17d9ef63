// SPDX-License-Identifier: MIT
// The Interleaf raster writer and the program-wide state it reads.
#ifndef ILEAFCONV_RASTER_H
#define ILEAFCONV_RASTER_H

#include <tollax/tollax.h>

// Filled once by the driver, read by the writer, never released.
extern pixel_grid image_pixels;
extern colorhash_table colour_lookup; // at 1 and 8 bits per pixel only
// The samples of colour index i, unscaled; zero beyond the colour count.
extern pixval red_table[256];
extern pixval green_table[256];
extern pixval blue_table[256];

// Writes the whole raster to standard output, one byte at a time.
void write_raster(int width, int height, int bits_per_pixel, int colour_count, pixval maxval);

#endif
