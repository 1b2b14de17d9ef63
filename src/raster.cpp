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

void put_index_rows(int width, int height) {
    for (int y = 0; y < height; ++y) {
        const pixel* row = image_pixels[std::size_t(y)];
        for (int x = 0; x < width; ++x)
            put_byte(unsigned(ppm_lookupcolor(colour_lookup, &row[x])));
        if (width % 2 != 0) put_byte(0);
    }
}

void put_bit_rows(int width, int height) {
    for (int y = 0; y < height; ++y) {
        const pixel* row = image_pixels[std::size_t(y)];
        // Eight pixels a byte, the last byte of the row filled up with 0 bits. The bit is
        // computed rather than branched on: the branch would be mispredicted at every change
        // between the two colours.
        for (int x = 0; x < width; x += 8) {
            const int byte_end = std::min(width, x + 8);
            unsigned accumulator = 0;
            for (int k = x; k < byte_end; ++k)
                accumulator |= unsigned(ppm_lookupcolor(colour_lookup, &row[k]) != 0)
                               << (7 - (k - x));
            put_byte(accumulator);
        }
        if (width % 16 >= 1 && width % 16 <= 8) put_byte(0);
    }
}

void put_plane_rows(int width, int height, const std::vector<unsigned char>& scaled) {
    for (int y = 0; y < height; ++y) {
        const pixel* row = image_pixels[std::size_t(y)];
        for (pixval pixel::*plane : {&pixel::r, &pixel::g, &pixel::b}) {
            for (int x = 0; x < width; ++x)
                put_byte(scaled[row[x].*plane]);
            if (width % 2 != 0) put_byte(0);
        }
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
