// SPDX-License-Identifier: MIT
// The pieces of a raster as a writer makes them (raster_layout.h): the header, the scaling of
// samples, the palette and the rows at each depth.
#include "raster_writing.h"
#include "raster_layout.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>

namespace tollax {
namespace {

void put_16(unsigned char* to, unsigned value) {
    to[0] = static_cast<unsigned char>(value >> 8 & 0xFF);
    to[1] = static_cast<unsigned char>(value & 0xFF);
}

// Each row is made in place. Its last byte is cleared first: it is either the padding to an
// even length or taken by the pixels.
void clear_last_byte(unsigned char* row, std::size_t size) {
    if (size != 0) row[size - 1] = 0;
}

// The bits of eight colour indices, 1 where an index is not 0, the first in the top bit.
unsigned char bits_of_eight(const unsigned char* indices) {
    std::uint64_t v;
    std::memcpy(&v, indices, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    // The top bit of each byte: whether the byte is not 0 (the low seven bits plus 0x7F carry
    // into it unless they are all 0, and the byte's own top bit counts as it is).
    constexpr std::uint64_t low_bits = 0x7F7F7F7F7F7F7F7Fu;
    const std::uint64_t nonzero = (((v & low_bits) + low_bits) | v) & ~low_bits;
    // Byte i's flag, at bit 8i + 7, moved to bit 63 - i by one multiplication; no two
    // flags meet in the top byte, and nothing below it carries into it.
    return static_cast<unsigned char>((nonzero >> 7) * 0x8040201008040201u >> 56);
}

} // namespace

void check_raster_size(int width, int height) {
    constexpr int largest_side = 65535; // the header's 16-bit fields
    if (width < 0 || height < 0 || width > largest_side || height > largest_side)
        throw std::invalid_argument("an Interleaf raster is at most 65535 x 65535 pixels, not " +
                                    std::to_string(width) + " x " + std::to_string(height));
}

void make_raster_header(int width, int height, int bits_per_pixel, int colour_count,
                        unsigned char* header) {
    check_raster_size(width, height);
    if (bits_per_pixel != 1 && bits_per_pixel != 8 && bits_per_pixel != 24)
        throw std::invalid_argument("an Interleaf raster has 1, 8 or 24 bits per pixel, not " +
                                    std::to_string(bits_per_pixel));
    std::fill(header, header + raster_header_size, 0);
    std::copy(std::begin(raster_leading_bytes), std::end(raster_leading_bytes), header);
    put_16(header + raster_width_offset, unsigned(width));
    put_16(header + raster_height_offset, unsigned(height));
    put_16(header + raster_depth_offset, unsigned(bits_per_pixel));
    header[raster_kind_offset] = static_cast<unsigned char>(raster_kind(bits_per_pixel));
    put_16(header + raster_colour_count_offset, bits_per_pixel == 8 ? unsigned(colour_count) : 0);
}

void check_maxval(pixval maxval) {
    if (maxval < 1 || maxval > 65535)
        throw std::invalid_argument("a maxval is 1 to 65535, not " + std::to_string(maxval));
}

raster_scaling::raster_scaling(pixval maxval) {
    check_maxval(maxval);
    // s * 255 / maxval for every sample s up to maxval, so that each sample costs one load.
    bytes_.resize(std::size_t(maxval) + 1);
    for (pixval s = 0; s <= maxval; ++s)
        bytes_[s] = static_cast<unsigned char>(s * 255 / maxval);
}

void make_raster_palette(const pixval* red, const pixval* green, const pixval* blue,
                         const raster_scaling& scaling, unsigned char* palette) {
    for (const pixval* table : {red, green, blue})
        for (int i = 0; i < raster_palette_colours; ++i)
            *palette++ = scaling(table[i]);
}

void pack_raster_row(const unsigned char* indices, int width, int bits_per_pixel,
                     unsigned char* row) {
    const std::size_t count = std::size_t(std::max(width, 0));
    const std::size_t row_size = raster_row_size(count, bits_per_pixel);
    if (bits_per_pixel == 8) {
        if (indices != row && count != 0) std::memcpy(row, indices, count);
        if (row_size > count) row[count] = 0;
        return;
    }
    clear_last_byte(row, row_size);
    // Eight pixels a byte, the leftmost in the top bit; the last byte of the row is filled up
    // with 0 bits. The whole bytes take eight indices at once, with no branch and no shift per
    // pixel.
    std::size_t x = 0;
    for (; x + 8 <= count; x += 8)
        row[x / 8] = bits_of_eight(indices + x);
    if (x < count) {
        unsigned char last[8] = {};
        std::memcpy(last, indices + x, count - x);
        row[x / 8] = bits_of_eight(last);
    }
}

void make_raster_plane_row(const pixel* pixels, int width, const raster_scaling& scaling,
                           unsigned char* row) {
    const std::size_t count = std::size_t(std::max(width, 0));
    const std::size_t plane_size = raster_row_size(count, 24) / 3;
    unsigned char* red = row;
    unsigned char* green = red + plane_size;
    unsigned char* blue = green + plane_size;
    for (unsigned char* plane : {red, green, blue})
        clear_last_byte(plane, plane_size);
    // The three planes in one pass over the pixels, which are read once. At maxval 255 every
    // sample is its own byte: no table. (The loop stays scalar: three loads 12 bytes apart a
    // pixel are beyond the vectoriser on the baseline x86-64.)
    if (scaling.maxval() == 255) {
        for (std::size_t x = 0; x < count; ++x) {
            red[x] = static_cast<unsigned char>(pixels[x].r);
            green[x] = static_cast<unsigned char>(pixels[x].g);
            blue[x] = static_cast<unsigned char>(pixels[x].b);
        }
    } else {
        for (std::size_t x = 0; x < count; ++x) {
            red[x] = scaling(pixels[x].r);
            green[x] = scaling(pixels[x].g);
            blue[x] = scaling(pixels[x].b);
        }
    }
}

} // namespace tollax
