// SPDX-License-Identifier: MIT
// The nearest palette colour to each pixel of an image of 8-bit samples, looked up fast.
#ifndef TOLLAX_CUBE_SEARCH_H
#define TOLLAX_CUBE_SEARCH_H

#include "tollax/tollax.h"

#include <array>
#include <climits>
#include <cstdint>
#include <vector>

namespace tollax {

// The palette colour nearest to an 8-bit colour, the first of equally near ones. A colour less
// than half as far from a palette colour as that one is from any other has it as its nearest:
// the colour chosen for the pixel before is tried so first. Otherwise, the colours are cut
// into cubes of 8 x 8 x 8; the first colour looked up in a cube gives it the palette colours
// that can be nearest to some colour inside it: those no farther from the cube than the
// farthest point of the cube is from the palette colour nearest to all of it, nearest to the
// cube first. A search then compares only those, however far the colour is from the palette
// (as with dithering), and stops at the first that is farther from the cube than the nearest
// found is from the colour.
class cube_search {
  public:
    // palette: 1 to 256 colours of 8-bit samples. Throws std::bad_alloc.
    explicit cube_search(const std::vector<pixel>& palette);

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
        const candidate* end = c + cubes_[cube].count;
        int best = c->index;
        int least = distance(*c, r, g, b);
        for (++c; c != end && c->from_cube <= least; ++c) {
            const int d = distance(*c, r, g, b);
            if (d < least || (d == least && c->index < best)) {
                least = d;
                best = c->index;
            }
        }
        return best;
    }

  private:
    static constexpr int cube_edge = 8;
    static constexpr std::size_t cubes_per_axis = 256 / cube_edge;
    static constexpr std::size_t cube_count = cubes_per_axis * cubes_per_axis * cubes_per_axis;
    static constexpr std::uint32_t unset = UINT32_MAX;

    // A palette colour that a cube keeps, with its index.
    struct candidate {
        std::uint8_t r, g, b, index;
        int from_cube; // the squared distance to the cube's nearest point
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

    void fill(cube_candidates& cube, const std::size_t at[3]);

    std::vector<std::array<int, 3>> palette_;
    // Per palette colour, the squared distance to the nearest other one.
    std::vector<int> alone_within_;
    std::vector<int> near_[3], far_[3];
    std::vector<cube_candidates> cubes_;
    std::vector<candidate> candidates_;
};

} // namespace tollax

#endif
