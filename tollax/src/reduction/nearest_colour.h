// SPDX-License-Identifier: MIT
// The palette colour nearest to a colour: the one of the least squared distance in red, green
// and blue, the lowest index among equally near ones. All the searches are made from the
// palette (1 to 256 colours) and asked with find(colour); each is the quickest for its use:
// - axis_search: a colour anywhere, on its own, with the next nearest's distance too (the
//   rounds of k-means on the histogram's cells, in sixteenths of a sample);
// - cube_search: colours of 8-bit samples one after another, such as the pixels of rows;
// - cell_search: every pixel of an image, through a table of cells of 4 x 4 x 4 colours filled
//   as pixels fall in them, over a cube_search;
// - cell_middles: a table of the colours nearest to the middles of the cells, all made at once
//   (the dithering's).
// The arithmetic is on integers: the same colours are found on every machine.
#ifndef TOLLAX_NEAREST_COLOUR_H
#define TOLLAX_NEAREST_COLOUR_H

#include "tollax/tollax.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <vector>

namespace tollax {

// A colour's red, green and blue: in 8-bit samples (0 to 255), or in sixteenths of one (0 to
// fine_maximum), as the palette design needs.
using rgb = std::array<int, 3>;

// The largest sample of a colour in sixteenths.
constexpr int fine_maximum = 255 * 16;

inline rgb to_rgb(const pixel& p) {
    return {int(p.r), int(p.g), int(p.b)};
}

// The squared distances of colours in sixteenths fit an int.
inline int squared_distance(const rgb& a, const rgb& b) {
    return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
           (a[2] - b[2]) * (a[2] - b[2]);
}

// The search through the palette sorted along the axis on which it spreads most: outwards
// from the colour's place in that order, until the distance along the axis alone is beyond
// the next nearest found. Quick for colours near the palette, such as the means of its
// clusters.
class axis_search {
  public:
    explicit axis_search(const std::vector<rgb>& palette);

    // The palette colour nearest to c (its index and squared distance), and the squared
    // distance of the next nearest (INT_MAX for a palette of one colour).
    struct nearest {
        int index;
        int distance;
        int next_distance;
    };

    nearest find(const rgb& c) const;

  private:
    struct entry {
        rgb colour;
        int index; // in the palette
    };
    int axis_ = 0;
    std::vector<entry> entries_;
    std::vector<std::uint16_t> start_;
};

inline axis_search::axis_search(const std::vector<rgb>& palette) {
    int widest = -1;
    for (int c = 0; c < 3; ++c) {
        const auto [low, high] =
            std::minmax_element(palette.begin(), palette.end(),
                                [c](const rgb& a, const rgb& b) { return a[c] < b[c]; });
        if ((*high)[c] - (*low)[c] > widest) {
            widest = (*high)[c] - (*low)[c];
            axis_ = c;
        }
    }
    for (std::size_t i = 0; i < palette.size(); ++i)
        entries_.push_back({palette[i], int(i)});
    const int axis = axis_;
    std::sort(entries_.begin(), entries_.end(), [axis](const entry& a, const entry& b) {
        return a.colour[axis] != b.colour[axis] ? a.colour[axis] < b.colour[axis]
                                                : a.index < b.index;
    });
    // start_[k]: the first entry whose sample on the axis is at least k.
    start_.resize(fine_maximum + 2);
    std::size_t e = 0;
    for (int k = 0; k <= fine_maximum + 1; ++k) {
        while (e < entries_.size() && entries_[e].colour[axis_] < k)
            ++e;
        start_[std::size_t(k)] = std::uint16_t(e);
    }
}

inline axis_search::nearest axis_search::find(const rgb& c) const {
    const int key = c[axis_];
    const int n = int(entries_.size());
    nearest found{INT_MAX, INT_MAX, INT_MAX};
    auto consider = [&](const entry& e) {
        const int d = squared_distance(e.colour, c);
        if (d < found.distance || (d == found.distance && e.index < found.index)) {
            found.next_distance = found.distance;
            found.distance = d;
            found.index = e.index;
        } else if (d < found.next_distance) {
            found.next_distance = d;
        }
    };
    int up = start_[std::size_t(key)];
    int down = up - 1;
    while (up < n || down >= 0) {
        if (up < n) {
            const int along = entries_[std::size_t(up)].colour[axis_] - key;
            if (along * along > found.next_distance)
                up = n;
            else
                consider(entries_[std::size_t(up++)]);
        }
        if (down >= 0) {
            const int along = key - entries_[std::size_t(down)].colour[axis_];
            if (along * along > found.next_distance)
                down = -1;
            else
                consider(entries_[std::size_t(down--)]);
        }
    }
    return found;
}

// A palette colour kept for a box of colours, with its squared distance to the box's nearest
// point.
struct palette_candidate {
    rgb colour;
    int index; // in the palette
    int from_box;
};

// The search of colours of 8-bit samples. A colour less than half as far from a palette colour
// as that one is from any other has it as its nearest: the colour found before is tried so
// first. Otherwise, the colours are cut into cubes of 8 x 8 x 8; the first colour looked up in
// a cube gives it the palette colours that can be nearest to some colour inside it, nearest to
// the cube first. A search then compares only those, however far the colour is from the
// palette (as with dithering), and stops at the first that is farther from the cube than the
// nearest found is from the colour.
class cube_search {
  public:
    // palette: in 8-bit samples. Throws std::bad_alloc.
    explicit cube_search(const std::vector<rgb>& palette);

    int find(const rgb& c) {
        // 4 d < D: the colour is less than half as far from the last as any other from it.
        if (4 * squared_distance(palette_[std::size_t(last_)].colour, c) <
            alone_within_[std::size_t(last_)])
            return last_;
        const std::size_t at[3] = {std::size_t(c[0] / cube_edge), std::size_t(c[1] / cube_edge),
                                   std::size_t(c[2] / cube_edge)};
        cube_candidates& cube = cubes_[(at[0] * cubes_per_axis + at[1]) * cubes_per_axis + at[2]];
        if (cube.first == unset) fill(cube, at);
        const palette_candidate* k = candidates_.data() + cube.first;
        const palette_candidate* end = k + cube.count;
        int best = k->index;
        int least = squared_distance(k->colour, c);
        for (++k; k != end && k->from_box <= least; ++k) {
            const int d = squared_distance(k->colour, c);
            if (d < least || (d == least && k->index < best)) {
                least = d;
                best = k->index;
            }
        }
        last_ = best;
        return best;
    }

  private:
    static constexpr int cube_edge = 8;
    static constexpr std::size_t cubes_per_axis = 256 / cube_edge;
    static constexpr std::size_t cube_count = cubes_per_axis * cubes_per_axis * cubes_per_axis;
    static constexpr std::uint32_t unset = UINT32_MAX;

    // The candidates of a cube: count of them from candidates_[first] on.
    struct cube_candidates {
        std::uint32_t first;
        std::uint32_t count;
    };

    void fill(cube_candidates& cube, const std::size_t at[3]);

    std::vector<palette_candidate> palette_;
    // Per palette colour, the squared distance to the nearest other one.
    std::vector<int> alone_within_;
    int last_ = 0;
    // The squared distances along each axis from each row of cubes to each palette colour:
    // the nearest and the farthest.
    std::vector<int> near_[3], far_[3];
    std::vector<cube_candidates> cubes_;
    std::vector<palette_candidate> candidates_;
};

// The search of every pixel of an image, colours of 8-bit samples: the colours found are kept
// in a table of cells of 4 x 4 x 4 colours, a block of the 64 colours for each cell that a
// colour has fallen in, so that each colour is searched for once. The cell and the colour in
// its block are two loads, without a branch that the pixels' colours would make unforeseeable.
class cell_search {
  public:
    // palette: in 8-bit samples. Throws std::bad_alloc.
    explicit cell_search(const std::vector<rgb>& palette)
        : cubes_(palette), cells_(std::size_t{1} << 18, unknown) {}

    int find(const rgb& c) {
        std::int32_t& cell = cells_[std::size_t(c[0] >> 2 << 12 | c[1] >> 2 << 6 | c[2] >> 2)];
        if (cell == unknown) {
            cell = std::int32_t(blocks_.size() / 64);
            blocks_.resize(blocks_.size() + 64, unknown);
        }
        std::int16_t& colour = blocks_[std::size_t(cell) * 64 +
                                       std::size_t((c[0] & 3) << 4 | (c[1] & 3) << 2 | (c[2] & 3))];
        if (colour == unknown) colour = std::int16_t(cubes_.find(c));
        return colour;
    }

  private:
    static constexpr int unknown = -1;

    cube_search cubes_;
    // A cell's entry: the number of its block, or unknown.
    std::vector<std::int32_t> cells_;
    std::vector<std::int16_t> blocks_;
};

// Per cell of 4 x 4 x 4 colours of 8-bit samples, the palette colour nearest to the cell's
// middle, all found at once: slices of red's values on as many cores as there are, up to 8.
class cell_middles {
  public:
    // The cells' coordinates: 6 bits a sample.
    static constexpr int cell_bits = 6;

    // palette: in 8-bit samples. Throws std::bad_alloc.
    explicit cell_middles(const std::vector<rgb>& palette);

    // The nearest to the middle of the cell at cell coordinates c.
    int find(const rgb& c) const {
        return nearest_[std::size_t(c[0]) << (2 * cell_bits) | std::size_t(c[1]) << cell_bits |
                        std::size_t(c[2])];
    }

  private:
    std::vector<std::uint8_t> nearest_;
};

} // namespace tollax

#endif
