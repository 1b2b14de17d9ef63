// SPDX-License-Identifier: MIT
// The formats that tollax reads, as its messages list them, and the input of another format
// refused with words that say what it looks like.
#ifndef TOLLAX_UNREAD_FORMATS_H
#define TOLLAX_UNREAD_FORMATS_H

#include "byte_source.h"

#include <string_view>

namespace tollax {

// Every format read, as a message names what it expected.
inline constexpr std::string_view formats_read = "PNM (P1 to P7), PNG, JPEG, GIF, TIFF, WebP or an Interleaf raster";

// What a reading that meets an input of no format read throws, the input at its start: where
// the first bytes are the signature of a well-known format (BMP, ICO, PSD, HEIF, AVIF,
// JPEG XL, JPEG 2000, PDF, PostScript, SVG), it names it ("a BMP image at byte offset 0, which
// ileafconv does not read: expected ..."); for other bytes it names the first two. reader is
// the name the words give the reader: the program's, or the library's. Like the recognition of
// the formats read, it reads ahead only as far as a signature still matches.
input_error unread_format(byte_source& in, std::string_view reader);

} // namespace tollax

#endif
