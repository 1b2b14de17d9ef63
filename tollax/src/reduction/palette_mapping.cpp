// SPDX-License-Identifier: MIT
#include "palette_mapping.h"

#include "memory/fixed_parts.h"
#include "nearest_colour.h"

#include <algorithm>

namespace tollax {

namespace {

// From this many pixels on, an image is dithered in band_count bands of rows, each on its own,
// several bands on each core, one band's pixels worked on while others wait for their colours.
constexpr std::size_t bands_from = std::size_t{1} << 20;
constexpr std::size_t band_count = 8;

// Each pixel becomes its nearest palette colour; colours: the palette's.
void map_rows(pixel* pixels, std::size_t count, const std::vector<pixel>& palette,
              const std::vector<rgb>& colours) {
    cell_search nearest(colours);
    for (std::size_t i = 0; i < count; ++i)
        pixels[i] = palette[std::size_t(nearest.find(to_rgb(pixels[i])))];
}

constexpr int cell_bits = cell_middles::cell_bits;

// Red, green and blue, and a fourth lane unused: the samples of a pixel or palette colour in
// sixteenths, or an error in 256ths of a sample, worked on at once as one vector of integers.
using samples = int __attribute__((vector_size(16)));
using fine_pixel = samples;
using error = samples;

// A band of rows dithered on its own: its first row, its number of rows, and the error diffused
// to each pixel of the row from the row above, with one spare entry on each side, so that no
// edge needs a test.
struct band {
    pixel* first;
    std::size_t rows;
    std::vector<error> from_above;
};

// One row of serpentine Floyd-Steinberg in each of `lanes` bands at once, left to right (step 1)
// or right to left (step -1), so that one band's pixel is worked on while another's waits for
// its colour: each pixel becomes the palette colour nearest to the middle of the cell of the
// colour it should have, its own plus the error diffused to it; 7/16 of its error goes to the
// next pixel in the row, 3/16, 5/16 and 1/16 to the three below it. The errors for the next
// pixel and for the three below are carried along the row and each is stored once, when no
// later pixel adds to it.
template <int step, int lanes>
void dither_row(band* const* bands, std::size_t y, std::size_t cols, const cell_middles& cells,
                const pixel* palette, const fine_pixel* fine) {
    pixel* row[lanes];
    error* from_above[lanes];
    error ahead[lanes];        // for the next pixel in the row
    error below_behind[lanes]; // for the pixel below the one before
    error below_here[lanes];   // for the pixel below this one
    for (int l = 0; l < lanes; ++l) {
        row[l] = bands[l]->first + y * cols;
        from_above[l] = bands[l]->from_above.data();
        ahead[l] = below_behind[l] = below_here[l] = error{};
    }
    std::ptrdiff_t e = step > 0 ? 1 : std::ptrdiff_t(cols);
    for (std::size_t n = 0; n < cols; ++n, e += step)
        for (int l = 0; l < lanes; ++l) {
            pixel& p = row[l][e - 1];
            const samples own{int(p.r), int(p.g), int(p.b), 0};
            // The wanted colour, in sixteenths, within the samples' range.
            samples wanted = (own << 4) + ((from_above[l][e] + ahead[l] + 8) >> 4);
            wanted = wanted < 0 ? 0 : wanted;
            wanted = wanted > 255 * 16 ? 255 * 16 : wanted;
            // Its cell: the sample rounded to 8 bits, then its top 6 bits.
            constexpr int drop = 4 + 8 - cell_bits;
            const samples at = (wanted + 8) >> drop;
            const std::size_t chosen = std::size_t(cells.find({at[0], at[1], at[2]}));
            const error now = wanted - fine[chosen];
            ahead[l] = 7 * now;
            from_above[l][e - step] = below_behind[l] + 3 * now;
            below_behind[l] = below_here[l] + 5 * now;
            below_here[l] = now;
            p = palette[chosen];
        }
    // The last pixel's: below it kept, beyond the row's end dropped.
    for (int l = 0; l < lanes; ++l)
        from_above[l][e - step] = below_behind[l];
}

// Rows from to to of each of `lanes` bands, row y of every band at once, the first left to
// right.
template <int lanes>
void dither_rows(band* const* bands, std::size_t from, std::size_t to, std::size_t cols,
                 const cell_middles& cells, const pixel* palette, const fine_pixel* fine) {
    for (std::size_t y = from; y < to; ++y) {
        if (y % 2 == 0)
            dither_row<1, lanes>(bands, y, cols, cells, palette, fine);
        else
            dither_row<-1, lanes>(bands, y, cols, cells, palette, fine);
    }
}

// Serpentine Floyd-Steinberg over the rows of each band, errors in 256ths of a sample: the rows
// that all the bands have at once, then the longer bands' last rows on their own.
template <int lanes>
void dither_bands(band* const* bands, std::size_t cols, const cell_middles& cells,
                  const std::vector<pixel>& palette) {
    std::vector<fine_pixel> fine;
    for (const pixel& p : palette)
        fine.push_back(fine_pixel{16 * int(p.r), 16 * int(p.g), 16 * int(p.b), 0});
    std::size_t together = bands[0]->rows;
    for (int l = 1; l < lanes; ++l)
        together = std::min(together, bands[l]->rows);
    dither_rows<lanes>(bands, 0, together, cols, cells, palette.data(), fine.data());
    for (int l = 0; l < lanes; ++l)
        dither_rows<1>(bands + l, together, bands[l]->rows, cols, cells, palette.data(),
                       fine.data());
}

// The bands in groups of `lanes`, each group a part.
template <int lanes>
void dither_in_groups(std::vector<band>& bands, std::size_t count, std::size_t cols,
                      const cell_middles& cells, const std::vector<pixel>& palette) {
    constexpr int groups = int(band_count) / lanes;
    run_in_parts(count, groups, [&](int group) {
        band* these[lanes];
        for (int l = 0; l < lanes; ++l)
            these[l] = &bands[std::size_t(group * lanes + l)];
        dither_bands<lanes>(these, cols, cells, palette);
    });
}

} // namespace

void map_to_palette(pixel* pixels, std::size_t cols, std::size_t rows,
                    const std::vector<pixel>& palette, bool dither) {
    const std::size_t count = cols * rows;
    std::vector<rgb> colours;
    for (const pixel& p : palette)
        colours.push_back(to_rgb(p));
    if (!dither) {
        // Each pixel's colour is the same in any part: a part for each core, up to 8.
        const int parts = parts_for_cores(8);
        run_in_parts(count, parts, [&](int part) {
            const std::size_t first = part_start(count, part, parts);
            map_rows(pixels + first, part_start(count, part + 1, parts) - first, palette, colours);
        });
        return;
    }
    const cell_middles cells(colours);
    if (count < bands_from) {
        band whole{pixels, rows, std::vector<error>(cols + 2, error{})};
        band* const bands[1] = {&whole};
        dither_bands<1>(bands, cols, cells, palette);
        return;
    }
    std::vector<band> bands;
    for (std::size_t b = 0; b < band_count; ++b) {
        const std::size_t first = rows * b / band_count;
        bands.push_back({pixels + first * cols, rows * (b + 1) / band_count - first,
                         std::vector<error>(cols + 2, error{})});
    }
    // The bands in groups, a group's bands dithered at once: fewer bands a group where there
    // are more cores to run the groups on. Each band's pixels are the same in any group.
    const int groups = parts_for_cores(int(band_count));
    if (groups == int(band_count))
        dither_in_groups<1>(bands, count, cols, cells, palette);
    else if (groups >= 4)
        dither_in_groups<2>(bands, count, cols, cells, palette);
    else
        dither_in_groups<4>(bands, count, cols, cells, palette);
}

} // namespace tollax
