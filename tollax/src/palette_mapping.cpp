// SPDX-License-Identifier: MIT
#include "palette_mapping.h"

#include "cube_search.h"
#include "two_parts.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>

namespace tollax {

namespace {

// Below this many pixels an image is dithered as one piece.
constexpr std::size_t halves_from = std::size_t{1} << 20;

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

// Serpentine Floyd-Steinberg over the rows: each pixel becomes the palette colour nearest to
// the middle of the cell (4 x 4 x 4 colours) of the colour it should have, its own plus the
// error diffused to it; 7/16 of its error goes to the next pixel in the row, 3/16, 5/16 and
// 1/16 to the three below it, the rows taken left to right and right to left in turn. Errors
// are kept in 256ths of a sample.
void dither_rows(pixel* pixels, std::size_t cols, std::size_t rows,
                 const std::vector<pixel>& palette) {
    cube_search nearest(palette);
    // The diffused error makes up for a colour chosen for a cell of colours, not for the colour
    // itself: a table of cells, small enough to stay in the cache, spares most searches.
    constexpr int cell_bits = 6;
    constexpr int cell_edge = 1 << (8 - cell_bits);
    std::vector<std::int16_t> nearest_to_cell(std::size_t{1} << (3 * cell_bits), -1);
    int guess = 0;
    // The error diffused to each pixel of the row from the row above; one spare entry on each
    // side, so that no edge needs a test. The errors for the next pixel and for the three below
    // are carried along the row and each is stored once, when no later pixel adds to it.
    std::vector<std::array<int, 3>> from_above(cols + 2, std::array<int, 3>{0, 0, 0});
    for (std::size_t y = 0; y < rows; ++y) {
        pixel* row = pixels + y * cols;
        const bool forwards = y % 2 == 0;
        const std::ptrdiff_t step = forwards ? 1 : -1;
        int ahead[3] = {0, 0, 0};        // for the next pixel in the row
        int below_behind[3] = {0, 0, 0}; // for the pixel below the one before
        int below_here[3] = {0, 0, 0};   // for the pixel below this one
        std::size_t e = forwards ? 1 : cols;
        for (std::size_t n = 0; n < cols; ++n, e = std::size_t(std::ptrdiff_t(e) + step)) {
            pixel& p = row[e - 1];
            const pixval samples[3] = {p.r, p.g, p.b};
            // The wanted colour, in sixteenths, within the samples' range.
            int wanted[3];
            for (int c = 0; c < 3; ++c)
                wanted[c] = std::clamp(
                    16 * int(samples[c]) + ((from_above[e][c] + ahead[c] + 8) >> 4), 0, 255 * 16);
            // The palette colour nearest to the middle of the wanted colour's cell.
            std::size_t cell = 0;
            int middle[3];
            for (int c = 0; c < 3; ++c) {
                const int level = (wanted[c] + 8) >> 4;
                cell = cell << cell_bits | std::size_t(level >> (8 - cell_bits));
                middle[c] = (level & ~(cell_edge - 1)) + cell_edge / 2;
            }
            if (nearest_to_cell[cell] < 0)
                nearest_to_cell[cell] =
                    std::int16_t(nearest.find(middle[0], middle[1], middle[2], guess));
            guess = nearest_to_cell[cell];
            const pixel& chosen = palette[std::size_t(guess)];
            const pixval chosen_samples[3] = {chosen.r, chosen.g, chosen.b};
            std::array<int, 3>& below_before = from_above[std::size_t(std::ptrdiff_t(e) - step)];
            for (int c = 0; c < 3; ++c) {
                const int error = wanted[c] - 16 * int(chosen_samples[c]);
                ahead[c] = 7 * error;
                below_before[c] = below_behind[c] + 3 * error;
                below_behind[c] = below_here[c] + 5 * error;
                below_here[c] = error;
            }
            p = chosen;
        }
        // The last pixel's: below it kept, beyond the row's end dropped.
        for (int c = 0; c < 3; ++c)
            from_above[std::size_t(std::ptrdiff_t(e) - step)][c] = below_behind[c];
    }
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
    } else if (count < halves_from) {
        dither_rows(pixels, cols, rows, palette);
    } else {
        run_in_two_parts(count, [&](int part) {
            const std::size_t first = part_start(rows, part);
            dither_rows(pixels + first * cols, cols, part_start(rows, part + 1) - first, palette);
        });
    }
}

} // namespace tollax
