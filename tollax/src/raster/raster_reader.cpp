// SPDX-License-Identifier: MIT
// An Interleaf raster read from a stream through stdio, a step of the decoder at a time.
#include "internal.h"
#include "raster_decoding.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

namespace tollax {
namespace {

// Reads the decoder's next step into `step` and gives it to the decoder. Throws the decoder's
// input_error, that of an input that ends within the step, or one for a failed read.
void read_step(std::FILE* input, raster_decoder& decoder, unsigned char* step,
               std::string_view name) {
    const std::size_t size = decoder.next_size();
    const std::size_t got = std::fread(step, 1, size, input);
    if (got < size) {
        if (std::ferror(input))
            throw input_error(std::string("cannot read: ") + std::strerror(errno), name,
                              std::nullopt);
        decoder.fail_short(step, got);
    }
    decoder.take(step);
}

} // namespace

raster_reader::raster_reader(std::FILE* input, const size_limit& limit,
                             std::size_t image_bytes_per_pixel, std::string_view name)
    : input_(input), name_(name.empty() ? stream_name(input) : name),
      decoder_(limit, image_bytes_per_pixel, name_) {
    while (!decoder_.header_taken()) {
        step_.resize(decoder_.next_size());
        read_step(input_, decoder_, step_.data(), name_);
    }
}

// Into the decoder's row, where the decoder takes it without a copy.
void raster_reader::read_row() {
    read_step(input_, decoder_, decoder_.state_->row.data(), name_);
}

} // namespace tollax
