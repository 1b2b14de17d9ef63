// SPDX-License-Identifier: MIT
// Exporting a GIMP drawable as an Interleaf raster.
#ifndef ILEAFCONV_GIMP_RASTER_EXPORT_H
#define ILEAFCONV_GIMP_RASTER_EXPORT_H

#include <libgimp/gimp.h>

#include <string>

// What the export asks for, as ileafconv's options: colours 0 keeps every colour (no
// --colors), 2 to 256 is --colors N; dither false is --no-dither.
struct export_choices {
    gint32 colours = 0;
    gint32 dither = 1;
};

// Writes the drawable's pixels to filename as the raster that ileafconv makes of the PNG
// that GIMP exports of it: 8-bit R'G'B' (or grey), 16-bit for an image of higher precision,
// alpha composited over white. The raster is written to a temporary file in the same
// directory and renamed into place once whole; an existing file that is not a regular one (a
// device, a pipe) is written to directly. Throws export_failure with the one-line reason.
void export_raster(gint32 drawable, const char* filename, const export_choices& choices);

struct export_failure {
    std::string message;
};

#endif
