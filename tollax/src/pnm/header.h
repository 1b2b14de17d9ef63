// SPDX-License-Identifier: MIT
// The header of a PNM image: its variant and size, read up to the first byte of the pixel
// data.
//
//   P1-P6: magic, width, height and (not in a PBM) maxval, as decimal numbers separated by
//          white space; '#' starts a comment that runs to the line end. A raw image's header
//          ends with one white-space byte.
//   P7:    lines "WIDTH n", "HEIGHT n", "DEPTH n", "MAXVAL n" and "TUPLTYPE name", in any
//          order, then "ENDHDR"; each line may end in spaces, tabs and a CR. Several TUPLTYPE
//          lines join with one space; without one, the depth implies the tuple type (1 grey,
//          2 grey and alpha, 3 RGB, 4 RGB and alpha).
#ifndef TOLLAX_HEADER_H
#define TOLLAX_HEADER_H

#include "byte_source.h"

namespace tollax {

struct format {
    int depth = 3;        // samples per pixel in the file
    bool plain = false;   // decimal samples rather than binary ones
    bool bilevel = false; // PBM: one bit per pixel, 1 = black
    pixval maxval = 1;
    int width = 0;
    int height = 0;
};

// Throws input_error.
format read_header(byte_source& in);

} // namespace tollax

#endif
