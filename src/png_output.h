// SPDX-License-Identifier: MIT
// An Interleaf raster written as a PNG image, through libspng: a raster of 1 bit per pixel as
// a 1-bit grey image (black, grey 0, where the raster has a 1), one of 8 bits as a palette
// image of the raster's colours, and one of 24 bits as an 8-bit RGB image.
#ifndef ILEAFCONV_PNG_OUTPUT_H
#define ILEAFCONV_PNG_OUTPUT_H

#include <tollax/tollax.h>

#include <string_view>

// Whether a file name asks for PNG: it ends in ".png", in any case.
bool names_a_png_file(std::string_view name);

// Reads the raster's rows and writes them to stdout as a PNG image, a row at a time. Throws
// tollax::input_error for the raster (an empty one too: PNG holds no image of 0 pixels), and
// std::system_error with the error number when stdout refuses the image.
void write_png(tollax::raster_reader& raster);

#endif
