// SPDX-License-Identifier: MIT
#include "palette_mapping.h"

#include "two_parts.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>

namespace tollax {

namespace {

// Below this many pixels an image is dithered as one piece.
constexpr std::size_t halves_from = std::size_t{1} << 20;

// The palette colour nearest to an 8-bit colour, the first of equally near ones. A colour less
// than half as far from a palette colour as that one is from any other has it as its nearest:
// the colour chosen for the pixel before is tried so first. Otherwise, the colours are cut
// into cubes of 4 x 4 x 4; the first colour looked up in a cube gives it the palette colours
// that can be nearest to some colour inside it: those no farther from the cube than the
// farthest point of the cube is from the palette colour nearest to all of it. A search then
// compares only those, however far the colour is from the palette (as with dithering).
class cube_search {
  public:
    explicit cube_search(const std::vector<pixel>& palette) : cubes_(cube_count, {unset, 0}) {
        for (const pixel& p : palette)
            palette_.push_back({int(p.r), int(p.g), int(p.b)});
        for (std::size_t k = 0; k < palette_.size(); ++k) {
            int nearest_other = INT_MAX;
            for (std::size_t j = 0; j < palette_.size(); ++j)
                if (j != k)
                    nearest_other =
                        std::min(nearest_other, distance(palette_[j], palette_[k][0],
                                                         palette_[k][1], palette_[k][2]));
            alone_within_.push_back(nearest_other);
        }
        // Per axis, cube row and palette colour: the nearest and the farthest squared distance
        // along the axis; a cube's are their sums over the axes.
        const std::size_t n = palette_.size();
        for (int c = 0; c < 3; ++c) {
            near_[c].resize(cubes_per_axis * n);
            far_[c].resize(cubes_per_axis * n);
            for (std::size_t i = 0; i < cubes_per_axis; ++i) {
                const int low = int(i) * cube_edge;
                const int high = low + cube_edge - 1;
                for (std::size_t k = 0; k < n; ++k) {
                    const int v = palette_[k][c];
                    const int outside = v < low ? low - v : v > high ? v - high : 0;
                    const int farthest = std::max(v - low, high - v);
                    near_[c][i * n + k] = outside * outside;
                    far_[c][i * n + k] = farthest * farthest;
                }
            }
        }
    }

    // guess: a palette index, tried first.
    int find(int r, int g, int b, int guess) {
        // 4 d < D: the colour is less than half as far from the guess as any other from it.
        if (4 * distance(palette_[std::size_t(guess)], r, g, b) < alone_within_[std::size_t(guess)])
            return guess;
        const std::size_t at[3] = {std::size_t(r / cube_edge), std::size_t(g / cube_edge),
                                   std::size_t(b / cube_edge)};
        const std::size_t cube = (at[0] * cubes_per_axis + at[1]) * cubes_per_axis + at[2];
        if (cubes_[cube].first == unset) fill(cubes_[cube], at);
        const candidate* c = candidates_.data() + cubes_[cube].first;
        int best = c[0].index;
        int least = distance(c[0], r, g, b);
        for (int k = 1; k < int(cubes_[cube].count); ++k) {
            const int d = distance(c[k], r, g, b);
            // The candidates are in index order: the first of equally near ones stays.
            if (d < least) {
                least = d;
                best = c[k].index;
            }
        }
        return best;
    }

  private:
    static constexpr int cube_edge = 4;
    static constexpr std::size_t cubes_per_axis = 256 / cube_edge;
    static constexpr std::size_t cube_count = cubes_per_axis * cubes_per_axis * cubes_per_axis;
    static constexpr std::uint32_t unset = UINT32_MAX;

    // A palette colour that a cube keeps, with its index.
    struct candidate {
        std::uint8_t r, g, b, index;
    };

    static int distance(const std::array<int, 3>& p, int r, int g, int b) {
        return (p[0] - r) * (p[0] - r) + (p[1] - g) * (p[1] - g) + (p[2] - b) * (p[2] - b);
    }

    static int distance(const candidate& p, int r, int g, int b) {
        return (p.r - r) * (p.r - r) + (p.g - g) * (p.g - g) + (p.b - b) * (p.b - b);
    }

    // The candidates of a cube: count of them from candidates_[first] on.
    struct cube_candidates {
        std::uint32_t first;
        std::uint32_t count;
    };

    void fill(cube_candidates& cube, const std::size_t at[3]) {
        const std::size_t n = palette_.size();
        int bound = INT_MAX;
        for (std::size_t k = 0; k < n; ++k)
            bound = std::min(bound, far_[0][at[0] * n + k] + far_[1][at[1] * n + k] +
                                        far_[2][at[2] * n + k]);
        cube.first = std::uint32_t(candidates_.size());
        for (std::size_t k = 0; k < n; ++k)
            if (near_[0][at[0] * n + k] + near_[1][at[1] * n + k] + near_[2][at[2] * n + k] <=
                bound)
                candidates_.push_back({std::uint8_t(palette_[k][0]), std::uint8_t(palette_[k][1]),
                                       std::uint8_t(palette_[k][2]), std::uint8_t(k)});
        cube.count = std::uint32_t(candidates_.size() - cube.first);
    }

    std::vector<std::array<int, 3>> palette_;
    // Per palette colour, the squared distance to the nearest other one.
    std::vector<int> alone_within_;
    std::vector<int> near_[3], far_[3];
    std::vector<cube_candidates> cubes_;
    std::vector<candidate> candidates_;
};

void map_rows(pixel* pixels, std::size_t count, const std::vector<pixel>& palette) {
    cube_search nearest(palette);
    int chosen = 0;
    for (std::size_t i = 0; i < count; ++i) {
        pixel& p = pixels[i];
        chosen = nearest.find(int(p.r), int(p.g), int(p.b), chosen);
        p = palette[std::size_t(chosen)];
    }
}

// Serpentine Floyd-Steinberg over the rows: 7/16 of a pixel's error goes to the next pixel in
// the row, 3/16, 5/16 and 1/16 to the three below it, the rows taken left to right and right to
// left in turn. Errors are kept in 256ths of a sample.
void dither_rows(pixel* pixels, std::size_t cols, std::size_t rows,
                 const std::vector<pixel>& palette) {
    cube_search nearest(palette);
    int guess = 0;
    // One spare entry on each side, so that no edge needs a test.
    std::vector<std::array<int, 3>> here(cols + 2), below(cols + 2);
    for (std::size_t y = 0; y < rows; ++y) {
        pixel* row = pixels + y * cols;
        const bool forwards = y % 2 == 0;
        const std::ptrdiff_t step = forwards ? 1 : -1;
        std::fill(below.begin(), below.end(), std::array<int, 3>{0, 0, 0});
        for (std::size_t n = 0; n < cols; ++n) {
            const std::size_t x = forwards ? n : cols - 1 - n;
            const std::size_t e = x + 1;
            pixel& p = row[x];
            const pixval samples[3] = {p.r, p.g, p.b};
            // The wanted colour, in sixteenths, within the samples' range.
            int wanted[3];
            for (int c = 0; c < 3; ++c)
                wanted[c] = std::clamp(16 * int(samples[c]) + ((here[e][c] + 8) >> 4), 0, 255 * 16);
            guess = nearest.find((wanted[0] + 8) >> 4, (wanted[1] + 8) >> 4, (wanted[2] + 8) >> 4,
                                 guess);
            const pixel& chosen = palette[std::size_t(guess)];
            const pixval chosen_samples[3] = {chosen.r, chosen.g, chosen.b};
            for (int c = 0; c < 3; ++c) {
                const int error = wanted[c] - 16 * int(chosen_samples[c]);
                here[std::size_t(std::ptrdiff_t(e) + step)][c] += 7 * error;
                below[std::size_t(std::ptrdiff_t(e) - step)][c] += 3 * error;
                below[e][c] += 5 * error;
                below[std::size_t(std::ptrdiff_t(e) + step)][c] += error;
            }
            p = chosen;
        }
        std::swap(here, below);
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
