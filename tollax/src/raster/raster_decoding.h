// SPDX-License-Identifier: MIT
// What a raster_decoder knows, and its steps: shared by the decoder and the raster reader,
// which reads each row straight into the decoder's row, and none of it the library's
// interface.
#ifndef TOLLAX_RASTER_DECODING_H
#define TOLLAX_RASTER_DECODING_H

#include "raster_layout.h"
#include "tollax/tollax.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tollax {

enum class raster_step { header, palette, row, done };

struct raster_decoding {
    size_limit limit;
    std::size_t image_bytes_per_pixel = 0;
    std::string name;

    raster_step next = raster_step::header;
    std::uint64_t offset = 0; // of the next step's first byte, from the raster's start
    raster_header header;
    int rows_taken = 0;
    std::size_t row_size = 0; // with its padding, and at 24 bits all three plane rows
    // The current row. A row step given in it is taken where it is.
    std::vector<unsigned char> row;
    // Each entry as the bytes red, green, blue and five zeros, in memory order: the 8-bit row
    // is made a whole entry a store.
    std::array<std::uint64_t, raster_palette_colours> palette{};

    // The failure, named after the input: "<what> at byte offset <offset>".
    [[noreturn]] void fail(const std::string& what, std::uint64_t at) const {
        throw input_error(what + " at byte offset " + std::to_string(at), name, at);
    }

    // Of the first got bytes of the header: fails when they hold the signature, and it is
    // wrong.
    void check_signature(const unsigned char* bytes, std::size_t got) const;
    void take_header(const unsigned char* bytes);
    void take_palette(const unsigned char* bytes);
    void take_row(const unsigned char* bytes);
    void check_colour_indices() const;
    void start_rows();
};

struct raster_decoder::state : raster_decoding {};

} // namespace tollax

#endif
