// SPDX-License-Identifier: MIT
// The Interleaf raster writer: the rows made here, one colour lookup a pixel, and the raster's
// layout (the header, the palette, the rows' bytes) made by the library's pieces of it.
#include "raster.h"
#include "output_block.h"

#include <algorithm>
#include <cstdint>
#include <vector>

pixel_grid image_pixels;
colorhash_table colour_lookup = nullptr;
pixval red_table[256];
pixval green_table[256];
pixval blue_table[256];

namespace {

constexpr int palette_colours = 256;

// At 1 or 8 bits per pixel: each pixel's colour index, made into the row's bytes.
void put_index_rows(output_block& out, int width, int height, int bits_per_pixel) {
    const std::size_t row_size = tollax::raster_row_size(std::size_t(width), bits_per_pixel);
    std::vector<unsigned char> bit_row_indices(bits_per_pixel == 1 ? std::size_t(width) : 0);
    for (int y = 0; y < height; ++y)
        out.put(row_size, [&](unsigned char* row) {
            const pixel* pixels = image_pixels[std::size_t(y)];
            // At 8 bits the indices are the row's bytes.
            unsigned char* indices = bits_per_pixel == 8 ? row : bit_row_indices.data();
            for (int x = 0; x < width; ++x)
                indices[x] = static_cast<unsigned char>(ppm_lookupcolor(colour_lookup, &pixels[x]));
            tollax::pack_raster_row(indices, width, bits_per_pixel, row);
        });
}

void put_plane_rows(output_block& out, int width, int height,
                    const tollax::raster_scaling& scaling) {
    const std::size_t row_size = tollax::raster_row_size(std::size_t(width), 24);
    for (int y = 0; y < height; ++y)
        out.put(row_size, [&](unsigned char* row) {
            tollax::make_raster_plane_row(image_pixels[std::size_t(y)], width, scaling, row);
        });
}

} // namespace

int set_colour_table(colorhist_vector colours, int colour_count) {
    for (pixval* table : {red_table, green_table, blue_table})
        std::fill(table, table + palette_colours, 0);
    ppm_freecolorhash(colour_lookup);
    if (colour_count > palette_colours) {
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
    const std::size_t palette_size = bits_per_pixel == 8 ? tollax::raster_palette_size : 0;
    const std::size_t row_size = tollax::raster_row_size(std::size_t(width), bits_per_pixel);
    output_block out(tollax::raster_header_size + palette_size + std::uint64_t(height) * row_size,
                     std::max({tollax::raster_header_size, palette_size, row_size}));
    out.put(tollax::raster_header_size, [&](unsigned char* header) {
        tollax::make_raster_header(width, height, bits_per_pixel, colour_count, header);
    });
    const tollax::raster_scaling scaling(maxval);
    if (bits_per_pixel == 8) {
        out.put(palette_size, [&](unsigned char* palette) {
            tollax::make_raster_palette(red_table, green_table, blue_table, scaling, palette);
        });
    }
    if (bits_per_pixel == 24)
        put_plane_rows(out, width, height, scaling);
    else
        put_index_rows(out, width, height, bits_per_pixel);
    out.write_out();
}
