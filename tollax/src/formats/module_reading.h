// SPDX-License-Identifier: MIT
// Reading an image of a format other than PNM: recognised by its first bytes, and decoded by
// the format's module into a pixel grid whose size the reading's limits allow.
#ifndef TOLLAX_MODULE_READING_H
#define TOLLAX_MODULE_READING_H

#include "byte_source.h"
#include "module_format.h"

#include <optional>

namespace tollax {

// The format whose signature the input starts with, from its position; nothing for any other
// input, which the PNM reader takes. Reads ahead only as far as a signature still matches, so
// that a PNM image in a pipe that stays open is not waited on.
//   PNG  89 50 4E 47 0D 0A 1A 0A      GIF   "GIF87a", "GIF89a"
//   JPEG FF D8 FF                     TIFF  "II*\0", "MM\0*", BigTIFF "II+\0", "MM\0+"
//   WebP "RIFF", 4 bytes of size, "WEBP"
std::optional<module_format> recognise_format(byte_source& in);

// Reads the rest of the input as an image of the format. Its header's size is checked against
// the limit, and the pixel grid allocated, before any pixel is decoded; pixels with alpha are
// composited over the background. The module's failures keep their words, made printable,
// with offsets counted from the input's start.
image read_with_module(byte_source& in, module_format format, const size_limit& limit,
                       background_colour background);

} // namespace tollax

#endif
