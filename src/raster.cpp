// SPDX-License-Identifier: MIT
// The Interleaf raster writer; the layout it writes is described in raster_layout.h.
#include "raster.h"
#include "raster_layout.h"

#include <algorithm>
#include <cstdio>
#include <vector>

pixel_grid image_pixels;
colorhash_table colour_lookup = nullptr;
pixval red_table[256];
pixval green_table[256];
pixval blue_table[256];

namespace {

// Single-threaded: the unlocked put skips a lock per byte.
void put_byte(unsigned value) {
    putchar_unlocked(int(value & 0xFF));
}

void put_16(unsigned value) {
    put_byte(value >> 8);
    put_byte(value);
}

void put_header(int width, int height, int bits_per_pixel) {
    for (unsigned char byte : raster_leading_bytes)
        put_byte(byte);
    put_16(unsigned(width));
    put_16(unsigned(height));
    put_16(unsigned(bits_per_pixel));
    put_byte(0);
    put_byte(raster_kind(bits_per_pixel));
    for (int offset = raster_kind_offset + 1; offset < raster_colour_count_offset; ++offset)
        put_byte(0);
}

// s * 255 / maxval for every sample s up to maxval, so each sample costs one load.
std::vector<unsigned char> scale_table(pixval maxval) {
    std::vector<unsigned char> scaled(maxval + 1);
    for (pixval s = 0; s <= maxval; ++s)
        scaled[s] = static_cast<unsigned char>(s * 255 / maxval);
    return scaled;
}

void put_palette(const std::vector<unsigned char>& scaled) {
    for (const pixval* table : {red_table, green_table, blue_table})
        for (int i = 0; i < raster_palette_colours; ++i)
            put_byte(scaled[table[i]]);
}

// Each row is assembled in a buffer and written with one call: a call per byte would cost more
// than the lookup of the pixel.
void put_row(const std::vector<unsigned char>& row) {
    fwrite_unlocked(row.data(), 1, row.size(), stdout);
}

// The row's length padded to an even number of bytes; the padding byte is 0.
std::size_t even(std::size_t length) {
    return length + length % 2;
}

void put_index_rows(int width, int height) {
    std::vector<unsigned char> row(even(std::size_t(width)));
    for (int y = 0; y < height; ++y) {
        const pixel* pixels = image_pixels[std::size_t(y)];
        for (int x = 0; x < width; ++x)
            row[std::size_t(x)] =
                static_cast<unsigned char>(ppm_lookupcolor(colour_lookup, &pixels[x]));
        put_row(row);
    }
}

void put_bit_rows(int width, int height) {
    std::vector<unsigned char> row(even((std::size_t(width) + 7) / 8));
    for (int y = 0; y < height; ++y) {
        const pixel* pixels = image_pixels[std::size_t(y)];
        // Eight pixels a byte, the last byte of the row filled up with 0 bits. The bit is
        // computed rather than branched on: the branch would be mispredicted at every change
        // between the two colours.
        for (int x = 0; x < width; x += 8) {
            const int byte_end = std::min(width, x + 8);
            unsigned accumulator = 0;
            for (int k = x; k < byte_end; ++k)
                accumulator |= unsigned(ppm_lookupcolor(colour_lookup, &pixels[k]) != 0)
                               << (7 - (k - x));
            row[std::size_t(x / 8)] = static_cast<unsigned char>(accumulator);
        }
        put_row(row);
    }
}

void put_plane_rows(int width, int height, const std::vector<unsigned char>& scaled) {
    const std::size_t plane_length = even(std::size_t(width));
    std::vector<unsigned char> row(3 * plane_length);
    // At maxval 255 every sample is its own byte: no table, and the loop vectorises.
    const bool samples_are_bytes = scaled.size() == 256;
    for (int y = 0; y < height; ++y) {
        const pixel* pixels = image_pixels[std::size_t(y)];
        unsigned char* red = row.data();
        unsigned char* green = red + plane_length;
        unsigned char* blue = green + plane_length;
        // The three planes in one pass over the pixels, which are read once.
        if (samples_are_bytes) {
            for (int x = 0; x < width; ++x) {
                red[x] = static_cast<unsigned char>(pixels[x].r);
                green[x] = static_cast<unsigned char>(pixels[x].g);
                blue[x] = static_cast<unsigned char>(pixels[x].b);
            }
        } else {
            for (int x = 0; x < width; ++x) {
                red[x] = scaled[pixels[x].r];
                green[x] = scaled[pixels[x].g];
                blue[x] = scaled[pixels[x].b];
            }
        }
        put_row(row);
    }
}

} // namespace

void write_raster(int width, int height, int bits_per_pixel, int colour_count, pixval maxval) {
    put_header(width, height, bits_per_pixel);
    const std::vector<unsigned char> scaled = scale_table(maxval);
    if (bits_per_pixel == 8) {
        put_16(unsigned(colour_count));
        put_palette(scaled);
        put_index_rows(width, height);
    } else {
        put_16(0);
        if (bits_per_pixel == 1) {
            put_bit_rows(width, height);
        } else {
            put_plane_rows(width, height, scaled);
        }
    }
}
