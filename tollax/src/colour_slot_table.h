// SPDX-License-Identifier: MIT
// A colour table without collisions: every colour it holds has a slot of its own, found by
// one multiplication and one load, with no search.
#ifndef TOLLAX_COLOUR_SLOT_TABLE_H
#define TOLLAX_COLOUR_SLOT_TABLE_H

#include "tollax/tollax.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tollax {

// Red and green of a pixel as one 64-bit word, red in the low half: one load instead of two.
inline std::uint64_t red_green_of(const pixel& p) {
    std::uint64_t red_green;
    std::memcpy(&red_green, &p.r, sizeof red_green);
    return red_green;
}

struct colour_slot {
    std::uint64_t red_green; // as red_green_of
    pixval blue;
    std::int32_t index;
};

// 2^16 slots of 16 bytes, one block inside the object, so that a slot's address is the
// object's plus an offset. A table reserves 1 MiB but touches one cache line per colour.
class colour_slot_table {
  public:
    colour_slot_table() { fill(); }

    // The slot where the colour is if the table holds it. A slot that holds no colour holds
    // black under black's index (-1 when black is not in the table), and black's own slot
    // holds no other colour: black is answered right.
    const colour_slot& slot(std::uint64_t red_green, pixval blue) const {
        return slots_[home(red_green, blue)];
    }

    // The index of the colour, or -1.
    int find(const pixel& p) const {
        const std::uint64_t red_green = red_green_of(p);
        const colour_slot& s = slot(red_green, p.b);
        return ((s.red_green ^ red_green) | (s.blue ^ p.b)) == 0 ? s.index : -1;
    }

    // Zero exactly when the table holds the colour under index 0. A census that stores every
    // colour under index 0 so tests a block of pixels with no branch per pixel.
    std::uint64_t difference(std::uint64_t red_green, pixval blue) const {
        const colour_slot& s = slot(red_green, blue);
        std::uint64_t blue_index;
        std::memcpy(&blue_index, &s.blue, sizeof blue_index); // blue and index: one load
        return (s.red_green ^ red_green) | (blue_index ^ blue);
    }

    // Adds the colour under the index unless it is already present. Returns false, leaving the
    // table as it was, when no multiplier tried gives every colour a slot of its own (some
    // hundreds of colours fit); a caller then uses a general hash.
    bool insert(const pixel& p, int index) {
        if (find(p) >= 0) return true;
        colours_.push_back({red_green_of(p), p.b, index});
        if (p.r == 0 && p.g == 0 && p.b == 0) {
            black_index_ = index;
            return fill();
        }
        const std::size_t h = home(colours_.back().red_green, p.b);
        if (h != black_slot && slots_[h].red_green == 0 && slots_[h].blue == 0) { // a free slot
            slots_[h] = colours_.back();
            return true;
        }
        const std::uint64_t old_multiplier = multiplier_;
        for (int t = 0; t < tries; ++t) {
            next_multiplier();
            if (fill()) return true;
        }
        colours_.pop_back();
        multiplier_ = old_multiplier;
        fill();
        return false;
    }

    // Empties the table but for black's index, for colours that a general hash holds.
    void keep_only_black(int index) {
        colours_.clear();
        black_index_ = index;
        fill();
    }

  private:
    static constexpr int bits = 16;
    static constexpr int tries = 64;
    // Black's home under every multiplier (zero times anything is zero). No other colour may
    // take it, or a lookup of black would meet that colour instead of black's index.
    static constexpr std::size_t black_slot = 0;

    // Multiply-shift hashing: the top bits of the product.
    std::size_t home(std::uint64_t red_green, pixval blue) const {
        return std::size_t(((red_green ^ std::uint64_t(blue) << 16) * multiplier_) >> (64 - bits));
    }

    // A fresh odd multiplier gives an independent try. The sequence is fixed, so that every
    // run builds the same table.
    void next_multiplier() {
        seed_ = seed_ * 6364136223846793005u + 1442695040888963407u;
        multiplier_ = seed_ | 1;
    }

    // Places every colour but black under the present multiplier; false when two share a slot
    // or one falls on black's.
    bool fill() {
        slots_.fill(colour_slot{0, 0, black_index_});
        for (const colour_slot& c : colours_) {
            if (c.red_green == 0 && c.blue == 0) continue;
            const std::size_t h = home(c.red_green, c.blue);
            colour_slot& s = slots_[h];
            if (h == black_slot || s.red_green != 0 || s.blue != 0) return false;
            s = c;
        }
        return true;
    }

    std::uint64_t multiplier_ = 0x9E3779B97F4A7C15u;
    std::array<colour_slot, std::size_t{1} << bits> slots_;
    std::vector<colour_slot> colours_; // every colour with its index, to rebuild from
    std::int32_t black_index_ = -1;
    std::uint64_t seed_ = multiplier_;
};

} // namespace tollax

#endif
