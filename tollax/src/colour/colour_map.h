// SPDX-License-Identifier: MIT
// A small open-addressing hash from colours to colour indices, which the census and the
// colour lookup use for more colours than a colour_slot_table holds.
#ifndef TOLLAX_COLOUR_MAP_H
#define TOLLAX_COLOUR_MAP_H

#include "tollax/tollax.h"

#include <cstdint>
#include <vector>

namespace tollax {

// One test instead of three: this runs once per pixel.
inline bool same_colour(const pixel& a, const pixel& b) {
    return ((a.r ^ b.r) | (a.g ^ b.g) | (a.b ^ b.b)) == 0;
}

class colour_map {
  public:
    // The index of the colour, or -1.
    int find(const pixel& colour) const {
        for (std::size_t i = home(colour);; i = (i + 1) & mask_) {
            const slot& s = slots_[i];
            // An empty slot holds black with index -1: a match on it is a miss, and no
            // black can sit later in the probe sequence (nothing is ever removed).
            if (same_colour(s.colour, colour)) return s.index;
            if (s.index < 0) return -1;
        }
    }

    // Adds the colour under the given index unless it is already present.
    void insert(const pixel& colour, int index) {
        for (std::size_t i = home(colour);; i = (i + 1) & mask_) {
            slot& s = slots_[i];
            if (s.index < 0) {
                if (4 * (count_ + 1) > slots_.size()) {
                    grow();
                    insert(colour, index);
                    return;
                }
                s = slot{colour, index};
                ++count_;
                return;
            }
            if (same_colour(s.colour, colour)) return;
        }
    }

  private:
    struct slot {
        pixel colour{};
        int index = -1; // -1 marks an empty slot
    };

    // At most a quarter full, so that nearly every search ends at its first slot.
    static constexpr int initial_bits = 6;

    std::size_t home(const pixel& c) const {
        std::uint64_t h =
            (std::uint64_t(c.b) << 42 ^ std::uint64_t(c.g) << 21 ^ c.r) * 0x9E3779B97F4A7C15u;
        return std::size_t(h >> shift_);
    }

    void grow() {
        std::vector<slot> old(2 * slots_.size());
        old.swap(slots_);
        mask_ = slots_.size() - 1;
        --shift_;
        count_ = 0;
        for (const slot& s : old)
            if (s.index >= 0) insert(s.colour, s.index);
    }

    std::vector<slot> slots_ = std::vector<slot>(std::size_t{1} << initial_bits);
    std::size_t mask_ = (std::size_t{1} << initial_bits) - 1;
    int shift_ = 64 - initial_bits;
    std::size_t count_ = 0;
};

} // namespace tollax

#endif
