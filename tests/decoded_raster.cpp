// SPDX-License-Identifier: MIT
#include "decoded_raster.h"

#include <tollax/tollax.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace {

using file_ptr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// The stream reads the string's own bytes rather than a copy, so the string must outlive the
// returned file.
file_ptr open_bytes(const std::string& bytes) {
    // fmemopen may refuse a buffer of size 0.
    file_ptr file(bytes.empty() ? std::fopen("/dev/null", "rb")
                                : fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb"),
                  std::fclose);
    if (!file) throw std::runtime_error("cannot open the raster as a stream");
    return file;
}

// Bytes after each row's place, which the reader must leave as they are.
constexpr std::size_t guard_size = 16;
constexpr unsigned char guard_byte = 0xA5;

} // namespace

decoded_raster decode_raster(const std::string& raster) {
    const file_ptr input = open_bytes(raster);
    // The stream is declared before the reader, so it is closed only after the reader is
    // destroyed.
    tollax::raster_reader reader(input.get(), {}, 0);
    const tollax::raster_decoder& decoder = reader.decoder();
    const tollax::raster_header& header = decoder.header();
    decoded_raster decoded{
        header.width, header.height, header.bits_per_pixel, header.colour_count, {}, {}};
    const auto width = std::size_t(header.width);
    const bool bilevel = header.bits_per_pixel == 1;
    // Bilevel rows round up to whole bytes: a width of 10 takes (10 + 7) / 8 = 2 bytes, against 30
    // as RGB.
    const std::size_t row_size = bilevel ? (width + 7) / 8 : 3 * width;
    // One buffer serves all rows, and its guard is filled only here, so the check below must
    // follow each row's write.
    std::vector<unsigned char> row(row_size + guard_size, guard_byte);
    for (int y = 0; y < header.height; ++y) {
        reader.read_row();
        if (bilevel)
            decoder.bit_row(row.data());
        else
            decoder.rgb_row(row.data());
        if (std::any_of(row.begin() + std::ptrdiff_t(row_size), row.end(),
                        [](unsigned char b) { return b != guard_byte; }))
            throw std::logic_error("the reader wrote beyond row " + std::to_string(y + 1));
        // The guard stays out of the output, while a bilevel row's padding bits go in with its
        // last byte.
        decoded.pnm_rows.append(reinterpret_cast<const char*>(row.data()), row_size);
        for (std::size_t x = 0; x < width; ++x) {
            if (bilevel) {
                // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by 5.
                decoded.pixels.push_back(row[x / 8] >> (7 - x % 8) & 1);
            } else {
                const unsigned char* rgb = row.data() + 3 * x;
                decoded.pixels.push_back(std::uint32_t(rgb[0]) << 16 | rgb[1] << 8 | rgb[2]);
            }
        }
    }
    return decoded;
}
