// SPDX-License-Identifier: MIT
// The Interleaf raster writer; the layout it writes is described in raster_layout.h.
#include "raster.h"
#include "output_block.h"
#include "raster/raster_layout.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

pixel_grid image_pixels;
colorhash_table colour_lookup = nullptr;
pixval red_table[256];
pixval green_table[256];
pixval blue_table[256];

namespace {

void put_16(unsigned char* to, unsigned value) {
    to[0] = static_cast<unsigned char>(value >> 8);
    to[1] = static_cast<unsigned char>(value);
}

// The whole header, its fields in the layout's order; every byte it names no field of is 0.
void put_header(output_block& out, int width, int height, int bits_per_pixel, int colour_count) {
    out.put(raster_header_size, [&](unsigned char* header) {
        std::fill(header, header + raster_header_size, 0);
        std::copy(std::begin(raster_leading_bytes), std::end(raster_leading_bytes), header);
        put_16(header + raster_width_offset, unsigned(width));
        put_16(header + raster_height_offset, unsigned(height));
        put_16(header + raster_depth_offset, unsigned(bits_per_pixel));
        header[raster_kind_offset] = static_cast<unsigned char>(raster_kind(bits_per_pixel));
        put_16(header + raster_colour_count_offset,
               bits_per_pixel == 8 ? unsigned(colour_count) : 0);
    });
}

// s * 255 / maxval for every sample s up to maxval, so each sample costs one load.
std::vector<unsigned char> scale_table(pixval maxval) {
    std::vector<unsigned char> scaled(maxval + 1);
    for (pixval s = 0; s <= maxval; ++s)
        scaled[s] = static_cast<unsigned char>(s * 255 / maxval);
    return scaled;
}

void put_palette(output_block& out, const std::vector<unsigned char>& scaled) {
    out.put(raster_palette_size, [&](unsigned char* palette) {
        for (const pixval* table : {red_table, green_table, blue_table})
            for (int i = 0; i < raster_palette_colours; ++i)
                *palette++ = scaled[table[i]];
    });
}

// Each row is made in the output block. Its last byte is cleared first: it is either the
// padding to an even length or taken by the pixels.
void clear_last_byte(unsigned char* row, std::size_t size) {
    if (size != 0) row[size - 1] = 0;
}

void put_index_rows(output_block& out, int width, int height) {
    const std::size_t row_size = raster_row_size(std::size_t(width), 8);
    for (int y = 0; y < height; ++y)
        out.put(row_size, [&](unsigned char* row) {
            const pixel* pixels = image_pixels[std::size_t(y)];
            clear_last_byte(row, row_size);
            for (int x = 0; x < width; ++x)
                row[x] = static_cast<unsigned char>(ppm_lookupcolor(colour_lookup, &pixels[x]));
        });
}

void put_bit_rows(output_block& out, int width, int height) {
    const std::size_t row_size = raster_row_size(std::size_t(width), 1);
    for (int y = 0; y < height; ++y)
        out.put(row_size, [&](unsigned char* row) {
            const pixel* pixels = image_pixels[std::size_t(y)];
            clear_last_byte(row, row_size);
            // Eight pixels a byte, each shifted in after the ones before it; the last byte of
            // the row is filled up with 0 bits. The bit is computed rather than branched on:
            // the branch would be mispredicted at every change between the two colours. The
            // whole bytes take a loop of a fixed count, which unrolls, and no shift per pixel.
            auto bit = [&](int x) {
                return unsigned(ppm_lookupcolor(colour_lookup, &pixels[x]) != 0);
            };
            int x = 0;
            for (; x + 8 <= width; x += 8) {
                unsigned accumulator = 0;
#pragma GCC unroll 8
                for (int k = 0; k < 8; ++k)
                    accumulator = accumulator << 1 | bit(x + k);
                row[x / 8] = static_cast<unsigned char>(accumulator);
            }
            if (x < width) {
                unsigned accumulator = 0;
                for (int k = x; k < width; ++k)
                    accumulator |= bit(k) << (7 - (k - x));
                row[x / 8] = static_cast<unsigned char>(accumulator);
            }
        });
}

void put_plane_rows(output_block& out, int width, int height,
                    const std::vector<unsigned char>& scaled) {
    const std::size_t row_size = raster_row_size(std::size_t(width), 24);
    const std::size_t plane_size = row_size / 3;
    // At maxval 255 every sample is its own byte: no table. (The loop stays scalar: three
    // loads 12 bytes apart a pixel are beyond the vectoriser on the baseline x86-64.)
    const bool samples_are_bytes = scaled.size() == 256;
    for (int y = 0; y < height; ++y)
        out.put(row_size, [&](unsigned char* row) {
            const pixel* pixels = image_pixels[std::size_t(y)];
            unsigned char* red = row;
            unsigned char* green = red + plane_size;
            unsigned char* blue = green + plane_size;
            for (unsigned char* plane : {red, green, blue})
                clear_last_byte(plane, plane_size);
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
        });
}

} // namespace

int set_colour_table(colorhist_vector colours, int colour_count) {
    for (pixval* table : {red_table, green_table, blue_table})
        std::fill(table, table + raster_palette_colours, 0);
    ppm_freecolorhash(colour_lookup);
    if (colour_count > raster_palette_colours) {
        colour_lookup = nullptr;
        return 24;
    }
    for (int i = 0; i < colour_count; ++i) {
        red_table[i] = colours[i].color.r;
        green_table[i] = colours[i].color.g;
        blue_table[i] = colours[i].color.b;
    }
    colour_lookup = ppm_colorhisttocolorhash(colours, colour_count);
    return colour_count <= 2 ? 1 : 8;
}

void write_raster(int width, int height, int bits_per_pixel, int colour_count, pixval maxval) {
    const std::size_t palette_size = bits_per_pixel == 8 ? raster_palette_size : 0;
    const std::size_t row_size = raster_row_size(std::size_t(width), bits_per_pixel);
    output_block out(raster_header_size + palette_size + std::uint64_t(height) * row_size,
                     std::max({std::size_t(raster_header_size), palette_size, row_size}));
    put_header(out, width, height, bits_per_pixel, colour_count);
    const std::vector<unsigned char> scaled = scale_table(maxval);
    if (bits_per_pixel == 8) {
        put_palette(out, scaled);
        put_index_rows(out, width, height);
    } else if (bits_per_pixel == 1) {
        put_bit_rows(out, width, height);
    } else {
        put_plane_rows(out, width, height, scaled);
    }
    out.write_out();
}
