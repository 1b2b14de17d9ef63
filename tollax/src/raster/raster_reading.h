// SPDX-License-Identifier: MIT
// Reading an Interleaf raster as an image, through the raster decoder: recognised by its
// signature, and decoded row by row into a pixel grid whose size the reading's limits allow.
#ifndef TOLLAX_RASTER_READING_H
#define TOLLAX_RASTER_READING_H

#include "byte_source.h"

namespace tollax {

// Whether the input starts with the raster's signature, 0x89 'O' 'P' 'S', from its position.
// Reads ahead only as far as the signature still matches, so that a PNM image in a pipe that
// stays open is not waited on.
bool starts_a_raster(byte_source& in);

// Reads the raster at the input's position, and no further: a 1-bit pixel (black) becomes the
// sample 0 and a 0-bit 1, with maxval 1; the colours of 8 and 24 bits per pixel have maxval
// 255. Offsets in failures count from the input's start.
image read_raster(byte_source& in, const size_limit& limit);

} // namespace tollax

#endif
