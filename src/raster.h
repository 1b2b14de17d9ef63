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

// Takes the image's colour table, as ppm_computecolorhist gives it: colour_count colours in
// index order, or a count above 256 when the image has more colours than a palette holds
// (colours is then not read). Fills red_table, green_table, blue_table and colour_lookup from
// it, releasing the lookup of an earlier call, and returns the depth the raster takes: 1 bit
// per pixel for at most 2 colours, 8 bits for at most 256, else 24.
int set_colour_table(colorhist_vector colours, int colour_count);

// Writes the whole raster to standard output, a block of rows at a time. Throws
// std::system_error when standard output refuses it.
void write_raster(int width, int height, int bits_per_pixel, int colour_count, pixval maxval);

#endif
