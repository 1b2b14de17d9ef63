// SPDX-License-Identifier: MIT
#include "nearest_colour.h"

#include "memory/fixed_parts.h"

#include <algorithm>

namespace tollax {

namespace {

// Of the colours `from`, in their order, those that can be nearest to some point of the box of
// colours from low to high (on each axis, both included): those no farther from the box than
// the farthest point of the box is from the colour nearest to all of it; each with its squared
// distance to the box.
void keep_for_box(const int low[3], const int high[3], const std::vector<palette_candidate>& from,
                  std::vector<palette_candidate>& kept) {
    int bound = INT_MAX;
    for (const palette_candidate& k : from) {
        int far = 0;
        for (int c = 0; c < 3; ++c) {
            const int farthest = std::max(k.colour[c] - low[c], high[c] - k.colour[c]);
            far += farthest * farthest;
        }
        bound = std::min(bound, far);
    }
    kept.clear();
    for (const palette_candidate& k : from) {
        int near = 0;
        for (int c = 0; c < 3; ++c) {
            const int outside = std::max({low[c] - k.colour[c], k.colour[c] - high[c], 0});
            near += outside * outside;
        }
        if (near <= bound) kept.push_back({k.colour, k.index, near});
    }
}

std::vector<palette_candidate> candidates_of(const std::vector<rgb>& palette) {
    std::vector<palette_candidate> all;
    for (std::size_t k = 0; k < palette.size(); ++k)
        all.push_back({palette[k], int(k), 0});
    return all;
}

} // namespace

cube_search::cube_search(const std::vector<rgb>& palette)
    : palette_(candidates_of(palette)), cubes_(cube_count, {unset, 0}) {
    for (const rgb& k : palette) {
        int nearest_other = INT_MAX;
        for (const rgb& j : palette)
            if (&j != &k) nearest_other = std::min(nearest_other, squared_distance(j, k));
        alone_within_.push_back(nearest_other);
    }
    // Per axis, cube row and palette colour: the parts of keep_for_box's distances along the
    // axis; a cube's are their sums over the axes.
    const std::size_t n = palette.size();
    for (int c = 0; c < 3; ++c) {
        near_[c].resize(cubes_per_axis * n);
        far_[c].resize(cubes_per_axis * n);
        for (std::size_t i = 0; i < cubes_per_axis; ++i) {
            const int low = int(i) * cube_edge;
            const int high = low + cube_edge - 1;
            for (std::size_t k = 0; k < n; ++k) {
                const int v = palette[k][c];
                const int outside = std::max({low - v, v - high, 0});
                const int farthest = std::max(v - low, high - v);
                near_[c][i * n + k] = outside * outside;
                far_[c][i * n + k] = farthest * farthest;
            }
        }
    }
}

void cube_search::fill(cube_candidates& cube, const std::size_t at[3]) {
    const std::size_t n = palette_.size();
    int bound = INT_MAX;
    for (std::size_t k = 0; k < n; ++k)
        bound = std::min(bound,
                         far_[0][at[0] * n + k] + far_[1][at[1] * n + k] + far_[2][at[2] * n + k]);
    cube.first = std::uint32_t(candidates_.size());
    for (std::size_t k = 0; k < n; ++k) {
        const int from_cube =
            near_[0][at[0] * n + k] + near_[1][at[1] * n + k] + near_[2][at[2] * n + k];
        if (from_cube <= bound) candidates_.push_back({palette_[k].colour, int(k), from_cube});
    }
    cube.count = std::uint32_t(candidates_.size() - cube.first);
    // Nearest to the cube first, and of those the first in the palette.
    std::sort(candidates_.begin() + cube.first, candidates_.end(),
              [](const palette_candidate& a, const palette_candidate& b) {
                  return a.from_box != b.from_box ? a.from_box < b.from_box : a.index < b.index;
              });
}

namespace {

constexpr int cell_bits = cell_middles::cell_bits;
constexpr std::size_t cell_count = std::size_t{1} << (3 * cell_bits);

// A box of cells: from cell `low` on, `count` cells along each axis.
struct cell_box {
    int low[3];
    int count[3];
};

// The palette colours kept for each depth of the boxes' splitting: as many as the halvings of
// the longest side.
using kept_colours = std::vector<palette_candidate>[cell_bits];

// Labels each cell of the box with the palette colour nearest to the cell's middle, the first of
// equally near ones, from the palette colours given (in the palette's order), which must hold
// every colour that can be nearest to some middle in the box. Only those that can be nearest to
// some middle are kept. While more than one is, the box is split in two along each axis of more
// than two cells; then each of its cells is compared with every colour kept.
void label_cells(const cell_box& box, const std::vector<palette_candidate>& from, std::size_t depth,
                 kept_colours& kept, std::uint8_t* nearest_to_cell) {
    constexpr int cell_edge = 1 << (8 - cell_bits);
    int low[3], high[3]; // the middles' extent
    for (int c = 0; c < 3; ++c) {
        low[c] = box.low[c] * cell_edge + cell_edge / 2;
        high[c] = low[c] + (box.count[c] - 1) * cell_edge;
    }
    std::vector<palette_candidate>& here = kept[depth];
    keep_for_box(low, high, from, here);
    if (here.size() == 1 || (box.count[0] <= 2 && box.count[1] <= 2 && box.count[2] <= 2)) {
        for (int i = box.low[0]; i < box.low[0] + box.count[0]; ++i)
            for (int j = box.low[1]; j < box.low[1] + box.count[1]; ++j)
                for (int l = box.low[2]; l < box.low[2] + box.count[2]; ++l) {
                    const rgb middle = {i * cell_edge + cell_edge / 2,
                                        j * cell_edge + cell_edge / 2,
                                        l * cell_edge + cell_edge / 2};
                    int least = INT_MAX;
                    int chosen = 0;
                    for (const palette_candidate& q : here) {
                        const int d = squared_distance(q.colour, middle);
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

} // namespace

cell_middles::cell_middles(const std::vector<rgb>& palette) : nearest_(cell_count) {
    constexpr int cells_per_axis = 1 << cell_bits;
    const std::vector<palette_candidate> all = candidates_of(palette);
    // Each cell's colour is the same in any part: a slice of red for each core, up to 8.
    const int parts = parts_for_cores(8);
    run_in_parts(cell_count, parts, [&](int part) {
        const int first = int(part_start(cells_per_axis, part, parts));
        kept_colours kept;
        label_cells({{first, 0, 0},
                     {int(part_start(cells_per_axis, part + 1, parts)) - first, cells_per_axis,
                      cells_per_axis}},
                    all, 0, kept, nearest_.data());
    });
}

} // namespace tollax
