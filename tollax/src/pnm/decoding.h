// SPDX-License-Identifier: MIT
// Decoding the pixel data that follows a header into the pixel store, until it holds the
// whole image. Each throws input_error (malformed or short data) or std::bad_alloc.
#ifndef TOLLAX_DECODING_H
#define TOLLAX_DECODING_H

#include "byte_source.h"
#include "header.h"
#include "memory/pixel_store.h"

namespace tollax {

// Raw samples: 1 byte each when maxval < 256, else 2 bytes, big-endian. A PAM's alpha (depth
// 2 or 4) is composited over the background.
void read_raw(byte_source& in, pixel_store& store, const format& f, background_colour background);

// Raw PBM: a row is width bits, 1 = black, padded to a byte.
void read_raw_bilevel(byte_source& in, pixel_store& store, const format& f);

// Decimal samples separated by white space, in which comments may stand (from '#' to the
// line end); PBM digits may touch each other and comments.
void read_plain(byte_source& in, pixel_store& store, const format& f);

} // namespace tollax

#endif
