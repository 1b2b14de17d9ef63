// SPDX-License-Identifier: MIT
#include "raster_reading.h"
#include "internal.h"
#include "memory/pixel_store.h"
#include "raster_layout.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tollax {
namespace {

// Gives the decoder its next step from the input: from the input's buffer where the step fits
// in it, else gathered in `gathered`. Throws the decoder's input_error, or that of an input
// that ends within the step.
void take_step(byte_source& in, raster_decoder& decoder, std::vector<unsigned char>& gathered) {
    const std::size_t size = decoder.next_size();
    if (size <= byte_source::buffer_size) {
        const std::size_t got = in.fill(size);
        if (got < size) decoder.fail_short(in.data(), got);
        decoder.take(in.data());
        in.skip(size);
        return;
    }
    gathered.clear();
    while (gathered.size() < size) {
        const std::size_t got = std::min(in.available(), size - gathered.size());
        if (got == 0) decoder.fail_short(gathered.data(), gathered.size());
        gathered.insert(gathered.end(), in.data(), in.data() + got);
        in.skip(got);
    }
    decoder.take(gathered.data());
}

// The decoder's failure, with its offset counted from the input's start.
input_error from_the_start(const input_error& e, std::uint64_t start) {
    if (!e.offset()) return refused(e.what());
    const std::string what = e.what();
    return malformed(start + *e.offset(), what.substr(0, what.rfind(" at byte offset ")));
}

} // namespace

bool starts_a_raster(byte_source& in) {
    const auto* signature = raster_leading_bytes + raster_signature_offset;
    std::size_t have = in.fill(1);
    for (int i = 0; i < raster_signature_size; ++i) {
        if (have <= std::size_t(i)) {
            have = in.fill(std::size_t(i) + 1);
            if (have <= std::size_t(i)) return false; // the input ends within the signature
        }
        if (in.data()[i] != signature[i]) return false;
    }
    return true;
}

image read_raster(byte_source& in, const size_limit& limit) {
    const std::uint64_t start = in.offset();
    try {
        raster_decoder decoder(limit);
        std::vector<unsigned char> gathered;
        while (!decoder.header_taken())
            take_step(in, decoder, gathered);
        const raster_header& header = decoder.header();
        const auto width = std::size_t(header.width);
        const std::size_t total = width * std::size_t(header.height);
        pixel_store store(total);
        // A regular file or memory long enough for the rows vouches for the header's size.
        if (total > 0 && in.bytes_left() >= std::uint64_t(header.height) * decoder.next_size())
            store.reserve_all();
        // The pixel of each colour index at 8 bits per pixel.
        std::array<pixel, raster_palette_colours> colours{};
        if (header.bits_per_pixel == 8)
            for (int i = 0; i < raster_palette_colours; ++i) {
                const auto rgb = decoder.palette_colour(i);
                colours[std::size_t(i)] = {rgb[0], rgb[1], rgb[2]};
            }
        std::vector<unsigned char> row(3 * width);
        for (int y = 0; y < header.height; ++y) {
            take_step(in, decoder, gathered);
            if (width == 0) continue;
            pixel* pixels = store.reserve(width);
            if (header.bits_per_pixel == 1) {
                decoder.bit_row(row.data());
                for (std::size_t x = 0; x < width; ++x) {
                    const pixval sample = row[x / 8] >> (7 - x % 8) & 1 ? 0 : 1;
                    pixels[x] = {sample, sample, sample};
                }
            } else if (header.bits_per_pixel == 8) {
                decoder.index_row(row.data());
                for (std::size_t x = 0; x < width; ++x)
                    pixels[x] = colours[row[x]];
            } else {
                decoder.rgb_row(row.data());
                for (std::size_t x = 0; x < width; ++x)
                    pixels[x] = {row[3 * x], row[3 * x + 1], row[3 * x + 2]};
            }
            store.commit(width);
        }
        return image{store.release(width), header.width, header.height,
                     header.bits_per_pixel == 1 ? pixval{1} : pixval{255}};
    } catch (const input_error& e) {
        throw from_the_start(e, start);
    }
}

} // namespace tollax
