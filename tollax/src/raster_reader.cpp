// SPDX-License-Identifier: MIT
// An Interleaf raster read from a stream through stdio, a step of the decoder at a time.
#include "internal.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

namespace tollax {
namespace {

// Reads the decoder's next step into `step` and gives it to the decoder. Throws the decoder's
// input_error, that of an input that ends within the step, or one for a failed read.
void read_step(std::FILE* input, raster_decoder& decoder, std::vector<unsigned char>& step,
               std::string_view name) {
    const std::size_t size = decoder.next_size();
    step.resize(size);
    const std::size_t got = std::fread(step.data(), 1, size, input);
    if (got < size) {
        if (std::ferror(input))
            throw input_error(std::string("cannot read: ") + std::strerror(errno), name,
                              std::nullopt);
        decoder.fail_short(step.data(), got);
    }
    decoder.take(step.data());
}

} // namespace

raster_reader::raster_reader(std::FILE* input, const size_limit& limit,
                             std::size_t image_bytes_per_pixel, std::string_view name)
    : input_(input), name_(name.empty() ? stream_name(input) : name),
      decoder_(limit, image_bytes_per_pixel, name_) {
    while (!decoder_.header_taken())
        read_step(input_, decoder_, step_, name_);
}

void raster_reader::read_row() {
    read_step(input_, decoder_, step_, name_);
}

} // namespace tollax
