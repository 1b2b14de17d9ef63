// SPDX-License-Identifier: MIT
#include "palette_mapping.h"

#include "cube_search.h"
#include "memory/two_parts.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace tollax {

namespace {

// From this many pixels on, an image is dithered in bands of rows, each on its own: bands_at_once
// on each of two cores, one band's pixels worked on while others wait for their colours.
constexpr std::size_t bands_from = std::size_t{1} << 20;
constexpr int bands_at_once = 4;

// Whether every colour of the cell of 4 x 4 x 4 colours from low on is nearer to palette colour
// k than to any other: each other colour's half of the space, bounded by the plane halfway
// between the two, misses the cell's corner nearest to that colour.
bool nearest_to_all_of_cell(const std::vector<pixel>& palette, std::size_t k, const int low[3]) {
    const int own[3] = {int(palette[k].r), int(palette[k].g), int(palette[k].b)};
    const int own_square = own[0] * own[0] + own[1] * own[1] + own[2] * own[2];
    for (std::size_t j = 0; j < palette.size(); ++j) {
        if (j == k) continue;
        const int other[3] = {int(palette[j].r), int(palette[j].g), int(palette[j].b)};
        int reach = 0;
        for (int c = 0; c < 3; ++c) {
            const int towards = other[c] - own[c];
            reach += 2 * towards * (towards > 0 ? low[c] + 3 : low[c]);
        }
        const int other_square = other[0] * other[0] + other[1] * other[1] + other[2] * other[2];
        if (reach >= other_square - own_square) return false;
    }
    return true;
}

// Each pixel becomes its nearest palette colour. A table of cells of 4 x 4 x 4 colours keeps
// the palette colour nearest to all of a cell, once a pixel has fallen in it; a cell that
// several palette colours share gets a block of its 64 colours, each searched for once. Most
// pixels need no search.
void map_rows(pixel* pixels, std::size_t count, const std::vector<pixel>& palette) {
    cube_search nearest(palette);
    constexpr std::int32_t unknown = -1;
    // A cell's entry: a palette index, unknown, or -2 - the number of its block.
    std::vector<std::int32_t> cells(std::size_t{1} << 18, unknown);
    std::vector<std::int16_t> blocks;
    int chosen = 0;
    for (std::size_t i = 0; i < count; ++i) {
        pixel& p = pixels[i];
        std::int32_t& cell = cells[(p.r >> 2) << 12 | (p.g >> 2) << 6 | (p.b >> 2)];
        if (cell >= 0) {
            chosen = cell;
        } else if (cell == unknown) {
            chosen = nearest.find(int(p.r), int(p.g), int(p.b), chosen);
            const int low[3] = {int(p.r & ~3u), int(p.g & ~3u), int(p.b & ~3u)};
            if (nearest_to_all_of_cell(palette, std::size_t(chosen), low)) {
                cell = chosen;
            } else {
                cell = -2 - std::int32_t(blocks.size() / 64);
                blocks.resize(blocks.size() + 64, -1);
                blocks[blocks.size() - 64 + ((p.r & 3) << 4 | (p.g & 3) << 2 | (p.b & 3))] =
                    std::int16_t(chosen);
            }
        } else {
            std::int16_t& colour =
                blocks[std::size_t(-2 - cell) * 64 + ((p.r & 3) << 4 | (p.g & 3) << 2 | (p.b & 3))];
            if (colour < 0)
                colour = std::int16_t(nearest.find(int(p.r), int(p.g), int(p.b), chosen));
            chosen = colour;
        }
        p = palette[std::size_t(chosen)];
    }
}

// The dithering's table of cells of 4 x 4 x 4 colours: 6 bits a sample, 2^18 cells of a byte,
// small enough to stay in the cache.
constexpr int cell_bits = 6;
constexpr std::size_t cell_count = std::size_t{1} << (3 * cell_bits);

// A palette colour, its samples and its index.
struct indexed_colour {
    int r, g, b, index;
};

// A box of cells of the dithering's table: from cell `low` on, `count` cells along each axis.
struct cell_box {
    int low[3];
    int count[3];
};

// The palette colours that can be nearest to some middle of a box, kept for each depth of the
// boxes' splitting, with their squared distances to the box: as many as the halvings of the
// longest side.
struct kept_colours {
    std::vector<indexed_colour> colours[cell_bits];
    std::vector<int> distances;
};

// Labels each cell of the box with the palette colour nearest to the cell's middle, the first of
// equally near ones, from the palette colours given (in the palette's order), which must hold
// every colour that can be nearest to some middle in the box. Only those no farther from the
// box's middles than the farthest middle is from the colour nearest to all of them can be
// nearest to one; they are kept. While more than one is, the box is split in two along each
// axis of more than two cells; then each of its cells is compared with every colour kept.
void label_cells(const cell_box& box, const std::vector<indexed_colour>& from, std::size_t depth,
                 kept_colours& kept, std::uint8_t* nearest_to_cell) {
    constexpr int cell_edge = 1 << (8 - cell_bits);
    int low[3], high[3]; // the middles' extent
    for (int c = 0; c < 3; ++c) {
        low[c] = box.low[c] * cell_edge + cell_edge / 2;
        high[c] = low[c] + (box.count[c] - 1) * cell_edge;
    }
    std::vector<int>& nearest = kept.distances;
    nearest.resize(from.size());
    int bound = INT_MAX;
    for (std::size_t k = 0; k < from.size(); ++k) {
        const int v[3] = {from[k].r, from[k].g, from[k].b};
        int near = 0;
        int far = 0;
        for (int c = 0; c < 3; ++c) {
            const int outside = std::max({low[c] - v[c], v[c] - high[c], 0});
            const int farthest = std::max(v[c] - low[c], high[c] - v[c]);
            near += outside * outside;
            far += farthest * farthest;
        }
        nearest[k] = near;
        bound = std::min(bound, far);
    }
    std::vector<indexed_colour>& here = kept.colours[depth];
    here.clear();
    for (std::size_t k = 0; k < from.size(); ++k)
        if (nearest[k] <= bound) here.push_back(from[k]);
    if (here.size() == 1 || (box.count[0] <= 2 && box.count[1] <= 2 && box.count[2] <= 2)) {
        for (int i = box.low[0]; i < box.low[0] + box.count[0]; ++i)
            for (int j = box.low[1]; j < box.low[1] + box.count[1]; ++j)
                for (int l = box.low[2]; l < box.low[2] + box.count[2]; ++l) {
                    const int middle[3] = {i * cell_edge + cell_edge / 2,
                                           j * cell_edge + cell_edge / 2,
                                           l * cell_edge + cell_edge / 2};
                    int least = INT_MAX;
                    int chosen = 0;
                    for (const indexed_colour& q : here) {
                        const int d = (q.r - middle[0]) * (q.r - middle[0]) +
                                      (q.g - middle[1]) * (q.g - middle[1]) +
                                      (q.b - middle[2]) * (q.b - middle[2]);
                        if (d < least) {
                            least = d;
                            chosen = q.index;
                        }
                    }
                    nearest_to_cell[std::size_t(i) << (2 * cell_bits) |
                                    std::size_t(j) << cell_bits | std::size_t(l)] =
                        std::uint8_t(chosen);
                }
        return;
    }
    int halves[3][2][2]; // per axis, the first cell and the count of each half, or of the whole
    int parts[3];
    for (int c = 0; c < 3; ++c) {
        const int first = box.count[c] > 2 ? box.count[c] / 2 : box.count[c];
        parts[c] = box.count[c] > 2 ? 2 : 1;
        halves[c][0][0] = box.low[c];
        halves[c][0][1] = first;
        halves[c][1][0] = box.low[c] + first;
        halves[c][1][1] = box.count[c] - first;
    }
    for (int i = 0; i < parts[0]; ++i)
        for (int j = 0; j < parts[1]; ++j)
            for (int l = 0; l < parts[2]; ++l)
                label_cells({{halves[0][i][0], halves[1][j][0], halves[2][l][0]},
                             {halves[0][i][1], halves[1][j][1], halves[2][l][1]}},
                            here, depth + 1, kept, nearest_to_cell);
}

// Per cell of the dithering's table, the index of the palette colour nearest to the cell's
// middle, the first of equally near ones. Each of red's two halves is done on its own core.
std::vector<std::uint8_t> nearest_to_cell_middles(const std::vector<pixel>& palette) {
    constexpr int cells_per_axis = 1 << cell_bits;
    std::vector<indexed_colour> all;
    for (std::size_t k = 0; k < palette.size(); ++k)
        all.push_back({int(palette[k].r), int(palette[k].g), int(palette[k].b), int(k)});
    std::vector<std::uint8_t> nearest_to_cell(cell_count);
    run_in_two_parts(cell_count, [&](int part) {
        const int first = int(part_start(cells_per_axis, part));
        kept_colours kept;
        label_cells(
            {{first, 0, 0},
             {int(part_start(cells_per_axis, part + 1)) - first, cells_per_axis, cells_per_axis}},
            all, 0, kept, nearest_to_cell.data());
    });
    return nearest_to_cell;
}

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
void dither_row(band* const* bands, std::size_t y, std::size_t cols, const std::uint8_t* cells,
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
            const std::size_t chosen = cells[std::size_t(at[0]) << (2 * cell_bits) |
                                             std::size_t(at[1]) << cell_bits | std::size_t(at[2])];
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
                 const std::uint8_t* cells, const pixel* palette, const fine_pixel* fine) {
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
void dither_bands(band* const* bands, std::size_t cols, const std::vector<std::uint8_t>& cells,
                  const std::vector<pixel>& palette) {
    std::vector<fine_pixel> fine;
    for (const pixel& p : palette)
        fine.push_back(fine_pixel{16 * int(p.r), 16 * int(p.g), 16 * int(p.b), 0});
    std::size_t together = bands[0]->rows;
    for (int l = 1; l < lanes; ++l)
        together = std::min(together, bands[l]->rows);
    dither_rows<lanes>(bands, 0, together, cols, cells.data(), palette.data(), fine.data());
    for (int l = 0; l < lanes; ++l)
        dither_rows<1>(bands + l, together, bands[l]->rows, cols, cells.data(), palette.data(),
                       fine.data());
}

} // namespace

void map_to_palette(pixel* pixels, std::size_t cols, std::size_t rows,
                    const std::vector<pixel>& palette, bool dither) {
    const std::size_t count = cols * rows;
    if (!dither) {
        run_in_two_parts(count, [&](int part) {
            const std::size_t first = part_start(count, part);
            map_rows(pixels + first, part_start(count, part + 1) - first, palette);
        });
        return;
    }
    const std::vector<std::uint8_t> cells = nearest_to_cell_middles(palette);
    if (count < bands_from) {
        band whole{pixels, rows, std::vector<error>(cols + 2, error{})};
        band* const bands[1] = {&whole};
        dither_bands<1>(bands, cols, cells, palette);
        return;
    }
    constexpr std::size_t band_count = 2 * bands_at_once;
    std::vector<band> bands;
    for (std::size_t b = 0; b < band_count; ++b) {
        const std::size_t first = rows * b / band_count;
        bands.push_back({pixels + first * cols, rows * (b + 1) / band_count - first,
                         std::vector<error>(cols + 2, error{})});
    }
    run_in_two_parts(count, [&](int part) {
        band* these[bands_at_once];
        for (int l = 0; l < bands_at_once; ++l)
            these[l] = &bands[std::size_t(part * bands_at_once + l)];
        dither_bands<bands_at_once>(these, cols, cells, palette);
    });
}

} // namespace tollax
