// SPDX-License-Identifier: MIT
// The interface between tollax and its format modules.
//
// PNM is read by the library itself. Every other format is decoded by a module of its own, a
// shared object in the library's private directory (png.so, jpeg.so, gif.so, tiff.so,
// webp.so), which the library opens with dlopen the first time an input of that format is
// read: a program that reads only PNM images never loads a decoder library.
//
// A module exports one C function, tollax_open_decoder, of type open_decoder_function. Given
// the whole encoded input, it reads the image's header and returns a decoder for it; the
// library then checks the size against the reading's limits, allocates the pixel grid (before
// any pixel is decoded) and calls decode once, which fills every pixel or throws. A decoder that
// writes the rows in order from the top says how far it has come, so that the library brings in
// the grid's fresh pages just ahead of it on another core (see pixel_store.h).
//
// Failures are thrown as tollax::input_error (its subject and offset may be left empty: the
// library names the input and makes the text printable), or std::bad_alloc. Nothing in a
// module writes to standard error or ends the process; warnings that lose nothing are
// dropped.
#ifndef TOLLAX_CODEC_MODULE_H
#define TOLLAX_CODEC_MODULE_H

#include "tollax/tollax.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tollax::codec {

using tollax::background_colour;

// What a decoder knows after the header. width and height are the image as shown, after any
// orientation (EXIF, TIFF) is applied. maxval is the range of the decoded samples: 255 for
// 8-bit data, 65535 for 16-bit data, 2^n - 1 for n-bit grey, 255 for a palette's colours.
struct image_header {
    int width = 0;
    int height = 0;
    pixval maxval = 255;
};

// Where a decoder says how far it has written.
class progress {
  public:
    // The first `pixels` pixels at out are written; each call says more than the last.
    virtual void written(std::size_t pixels) = 0;

  protected:
    ~progress() = default;
};

class decoder {
  public:
    virtual ~decoder() = default;

    virtual image_header header() const = 0;

    // Writes width x height pixels, row after row from the top, left to right, at out, each
    // sample between 0 and maxval; a pixel with alpha is composited over the background. A
    // decoder that writes the rows in that order may tell done after each; one that writes
    // them in another order (interlaced, reoriented) tells nothing.
    virtual void decode(pixel* out, background_colour background, progress& done) = 0;
};

// Reads the header of the size bytes at data, which stay there until the decoder is
// destroyed. Throws input_error when they are not an image the module reads.
using open_decoder_function = decoder* (*)(const unsigned char* data, std::size_t size);

// The name under which a module exports its open_decoder_function.
inline constexpr const char* open_decoder_symbol = "tollax_open_decoder";

// A failure of the input, in the decoder's words; the offset, when known, is not among them:
// the library adds " at byte offset <n>", counted from the start of the input it read.
inline input_error decoding_failed(const std::string& what,
                                   std::optional<std::uint64_t> offset = std::nullopt) {
    return input_error(what, {}, offset);
}

// A background sample scaled from 0..255 to 0..maxval, rounded.
inline pixval background_sample(std::uint8_t sample, pixval maxval) {
    return pixval((std::uint64_t(sample) * maxval + 127) / 255);
}

// A sample with alpha composited over a background sample, all at the same maxval, rounded:
// (s * a + b * (maxval - a)) / maxval.
inline pixval composite(pixval sample, pixval alpha, pixval backdrop, pixval maxval) {
    const std::uint64_t sum =
        std::uint64_t(sample) * alpha + std::uint64_t(backdrop) * (maxval - alpha);
    return pixval((sum + maxval / 2) / maxval);
}

} // namespace tollax::codec

// Each module defines this, with C linkage so that dlsym finds it by its plain name.
extern "C" __attribute__((visibility("default"))) tollax::codec::decoder*
tollax_open_decoder(const unsigned char* data, std::size_t size);

#endif
