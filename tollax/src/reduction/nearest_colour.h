// SPDX-License-Identifier: MIT
// The palette colour nearest to a colour, by the squared distance in red, green and blue, the
// lowest index among equally near ones. Colours are in sixteenths of an 8-bit sample (0 to
// 4080), which the palette's refinement needs; the squared distances fit an int.
#ifndef TOLLAX_NEAREST_COLOUR_H
#define TOLLAX_NEAREST_COLOUR_H

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <vector>

namespace tollax {

// A colour in sixteenths of an 8-bit sample: red, green, blue.
using fine_colour = std::array<int, 3>;

// The largest sample of a fine_colour.
constexpr int fine_maximum = 255 * 16;

inline int squared_distance(const fine_colour& a, const fine_colour& b) {
    return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
           (a[2] - b[2]) * (a[2] - b[2]);
}

// The search through the palette sorted along the axis on which it spreads most: outwards
// from the colour's place in that order, until the distance along the axis alone is beyond
// the next nearest found. Quick for colours near the palette, such as the means of its
// clusters.
class nearest_colour {
  public:
    // palette: 1 to 256 colours.
    explicit nearest_colour(const std::vector<fine_colour>& palette) {
        int widest = -1;
        for (int c = 0; c < 3; ++c) {
            const auto [low, high] = std::minmax_element(
                palette.begin(), palette.end(),
                [c](const fine_colour& a, const fine_colour& b) { return a[c] < b[c]; });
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

    // The palette colour nearest to c (its index and squared distance), and the squared
    // distance of the next nearest (INT_MAX for a palette of one colour).
    struct nearest {
        int index;
        int distance;
        int next_distance;
    };

    nearest find(const fine_colour& c) const {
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

  private:
    struct entry {
        fine_colour colour;
        int index; // in the palette
    };
    int axis_ = 0;
    std::vector<entry> entries_;
    std::vector<std::uint16_t> start_;
};

} // namespace tollax

#endif
