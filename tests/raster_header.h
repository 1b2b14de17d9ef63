// SPDX-License-Identifier: MIT
// The 31-byte header of an Interleaf raster, made byte by byte for the tests that read
// rasters and for those that check what the writer wrote.
#ifndef ILEAFCONV_TESTS_RASTER_HEADER_H
#define ILEAFCONV_TESTS_RASTER_HEADER_H

#include <string>

// Every field, each a well-formed raster's value unless given otherwise.
struct raster_fields {
    int width = 0;
    int height = 0;
    int bits_per_pixel = 24;
    int colour_count = 0;
    int kind = 0; // 0: the kind that goes with the depth, 0x20 at 1 bit per pixel, else 0x29
    int version = 4;
    std::string byte_order = "\x01\x02\x03\x04";
};

// The signature 0x89 'O' 'P' 'S', the version, 75, 75, the byte order, four zeros, the width,
// height and depth, a zero, the kind, three zeros and the colour count; the integers
// big-endian.
std::string raster_header(const raster_fields& fields);

#endif
