// SPDX-License-Identifier: MIT
// Opening an Interleaf raster as a GIMP image.
#ifndef ILEAFCONV_GIMP_RASTER_OPENING_H
#define ILEAFCONV_GIMP_RASTER_OPENING_H

#include <libgimp/gimp.h>

#include <string>

// Opens the raster at filename as a new image of one layer: at 8 bits per pixel an INDEXED
// image with the raster's palette (its colour count of entries), at 1 bit an INDEXED image of
// white (index 0) and black (index 1), at 24 bits an RGB image; the pixels are the decoder's.
// The image's size is checked against GIMP's largest and the memory ceiling when the header is
// read, before any pixel. With show_progress, GIMP's progress bar follows the rows.
// Throws opening_failure with the one-line reason (the reader's message for a broken raster).
gint32 open_raster(const char* filename, bool show_progress);

struct opening_failure {
    std::string message;
};

#endif
