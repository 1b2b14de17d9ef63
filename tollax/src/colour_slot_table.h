// SPDX-License-Identifier: MIT
// A colour table without collisions: every colour it holds has a slot of its own, found by
// one multiplication and one load, with no search.
#ifndef TOLLAX_COLOUR_SLOT_TABLE_H
#define TOLLAX_COLOUR_SLOT_TABLE_H

#include "tollax/tollax.h"

#include <cstdint>
#include <cstring>
#include <memory>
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

// The memory of a table: 2^14 slots of 16 bytes, 256 KiB, all of them zero while no table
// uses it but black's, whose index each table sets. Few enough that a small image pays little for
// them (see fill_pages), enough that 256 colours find a multiplier that gives each a slot of its
// own in a few tries.
inline constexpr int slot_block_bits = 14;
inline constexpr std::size_t slot_block_size = std::size_t{1} << slot_block_bits;

class slot_block {
  public:
    // The block that the last table of this thread left, whose pages are in memory already,
    // or else fresh zeroed memory, whose pages the system gives at their first touch. Throws
    // std::bad_alloc.
    slot_block();
    // Leaves the block, all zero again but black's slot, to the next table of this thread.
    ~slot_block();
    slot_block(const slot_block&) = delete;
    slot_block& operator=(const slot_block&) = delete;

    colour_slot& operator[](std::size_t i) const { return slots_[i]; }

    // Has the system put all the pages of the block in memory in one call. A page touched
    // first costs a page fault, about a microsecond, and a page first read and then written,
    // as the census reads a new colour's slot before it takes it, costs two; one call gives
    // every page for half a microsecond each. Only the first call does anything.
    void fill_pages();

  private:
    colour_slot* slots_;
    bool filled_; // whether fill_pages has been called on the block
};

// A table reserves a block of zeroed memory and touches a page per colour or so: the operating
// system gives zeroed pages without writing them, and a free slot is all zero, so a table of
// few colours costs little to make; from its 16th colour on it has all the block's pages put
// in memory at once. A table done clears the slots it used and leaves the block to the next
// table of its thread: the lookup that a program builds after its census finds the census's
// pages in place, and as it holds the same colours it ends at the same multiplier (see insert)
// and puts them in the same slots.
class colour_slot_table {
  public:
    colour_slot_table() { set_black_index(-1); }
    colour_slot_table(const colour_slot_table&) = delete;
    colour_slot_table& operator=(const colour_slot_table&) = delete;
    // Clears the slots it used, for the next table that takes the block.
    ~colour_slot_table() { clear(); }

    // The slot where the colour is if the table holds it. A free slot is all zero, which only
    // black could match; black's slot is its own, and holds black's index (-1 when black is
    // not in the table).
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
    // table as it was, when no multiplier tried gives every colour a slot of its own (up to
    // about 400 colours fit); a caller then uses a general hash. The multipliers are tried in
    // a fixed order, each only when the one before fails, so a table that takes all its colours
    // ends at the first multiplier of that order that fits them all, whatever their order.
    bool insert(const pixel& p, int index) {
        if (find(p) >= 0) return true;
        if (p.r == 0 && p.g == 0 && p.b == 0) {
            set_black_index(index);
            return true;
        }
        colours_.push_back({red_green_of(p), p.b, index});
        if (colours_.size() == fill_at) slots_.fill_pages();
        const std::size_t h = home(colours_.back().red_green, p.b);
        if (is_free(h)) {
            slots_[h] = colours_.back();
            return true;
        }
        const std::uint64_t old_multiplier = multiplier_;
        for (int t = 0; t < tries; ++t) {
            clear();
            next_multiplier();
            if (place_all()) return true;
        }
        clear();
        colours_.pop_back();
        multiplier_ = old_multiplier;
        place_all();
        return false;
    }

    // Empties the table but for black's index, for colours that a general hash holds.
    void keep_only_black(int index) {
        clear();
        colours_.clear();
        set_black_index(index);
    }

  private:
    static constexpr int bits = slot_block_bits;
    // A multiplier gives 256 colours a slot each with a chance of 1 in 7.3, so that 256 tries
    // all fail with a chance of 5e-17; at 400 colours one search in 7 fails, and beyond that
    // the general hash takes over.
    static constexpr int tries = 256;
    // The colours from which a table has all its pages put in memory at once (fill_pages).
    static constexpr std::size_t fill_at = 16;
    // Black's home under every multiplier (zero times anything is zero). No other colour may
    // take it, or a lookup of black would meet that colour instead of black's index.
    static constexpr std::size_t black_slot = 0;

    // Multiply-shift hashing: the top bits of the product.
    std::size_t home(std::uint64_t red_green, pixval blue) const {
        return std::size_t(((red_green ^ std::uint64_t(blue) << 16) * multiplier_) >> (64 - bits));
    }

    bool is_free(std::size_t h) const {
        return h != black_slot && slots_[h].red_green == 0 && slots_[h].blue == 0;
    }

    void set_black_index(int index) { slots_[black_slot].index = index; }

    // A fresh odd multiplier gives an independent try. The sequence is fixed, so that every
    // run builds the same table.
    void next_multiplier() {
        seed_ = seed_ * 6364136223846793005u + 1442695040888963407u;
        multiplier_ = seed_ | 1;
    }

    // Places every colour under the present multiplier; false when one finds its slot taken.
    bool place_all() {
        for (const colour_slot& c : colours_) {
            const std::size_t h = home(c.red_green, c.blue);
            if (!is_free(h)) return false;
            slots_[h] = c;
        }
        return true;
    }

    // Frees every slot that a colour may hold under the present multiplier: the table is
    // then as new but for black's index, without writing more than a slot per colour.
    void clear() {
        for (const colour_slot& c : colours_) {
            const std::size_t h = home(c.red_green, c.blue);
            if (h != black_slot) slots_[h] = colour_slot{};
        }
    }

    std::uint64_t multiplier_ = 0x9E3779B97F4A7C15u;
    slot_block slots_;
    std::vector<colour_slot> colours_; // every colour but black with its index, to rebuild from
    std::uint64_t seed_ = multiplier_;
};

} // namespace tollax

#endif
