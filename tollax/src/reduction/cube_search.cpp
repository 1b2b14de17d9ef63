// SPDX-License-Identifier: MIT
#include "cube_search.h"

#include <algorithm>

namespace tollax {

cube_search::cube_search(const std::vector<pixel>& palette) : cubes_(cube_count, {unset, 0}) {
    for (const pixel& p : palette)
        palette_.push_back({int(p.r), int(p.g), int(p.b)});
    for (std::size_t k = 0; k < palette_.size(); ++k) {
        int nearest_other = INT_MAX;
        for (std::size_t j = 0; j < palette_.size(); ++j)
            if (j != k)
                nearest_other = std::min(nearest_other, distance(palette_[j], palette_[k][0],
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
        if (from_cube <= bound)
            candidates_.push_back({std::uint8_t(palette_[k][0]), std::uint8_t(palette_[k][1]),
                                   std::uint8_t(palette_[k][2]), std::uint8_t(k), from_cube});
    }
    cube.count = std::uint32_t(candidates_.size() - cube.first);
    // Nearest to the cube first, and of those the first in the palette.
    std::sort(candidates_.begin() + cube.first, candidates_.end(),
              [](const candidate& a, const candidate& b) {
                  return a.from_cube != b.from_cube ? a.from_cube < b.from_cube : a.index < b.index;
              });
}

} // namespace tollax
