// SPDX-License-Identifier: MIT
// A colour table without collisions: every colour it holds has a slot of its own, found by
// one multiplication and two loads, with no search.
#ifndef TOLLAX_COLOUR_SLOT_TABLE_H
#define TOLLAX_COLOUR_SLOT_TABLE_H

#include "tollax/tollax.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tollax {

// Red and green of a pixel as one 64-bit word, red in the low half: one load instead of two.
inline std::uint64_t red_green_of(const pixel& p) {
    std::uint64_t red_green;
    std::memcpy(&red_green, &p.r, sizeof red_green);
    return red_green;
}

// A colour and its index, as a table keeps it.
struct colour_entry {
    std::uint64_t red_green; // as red_green_of
    pixval blue;
    std::int32_t index;
};

// The memory of a table, 40 KiB: its entries, black's first, and 2^14 slots, each the place in
// the block of the entry whose colour has that slot for its home, or 0 (black's entry) when
// free. With that many slots 256 colours find a multiplier that gives each a slot of its own in a
// few tries; slots of 2 bytes rather than whole entries keep the block to 10 pages, which a small
// image pays for in full, and as places rather than entry numbers they cost a lookup no
// multiplication.
inline constexpr int slot_bits = 14;
inline constexpr std::size_t slot_count = std::size_t{1} << slot_bits;
// Black's entry and up to 511 colours; beyond about 400 the multipliers fail anyway.
inline constexpr std::size_t entry_capacity = 512;
static_assert(entry_capacity * sizeof(colour_entry) <= 65536, "a slot holds an entry's place");

struct slot_block_layout {
    colour_entry entries[entry_capacity];
    std::uint16_t slots[slot_count];

    // The place of entry e, as a slot holds it, and the entry at a place.
    static std::uint16_t place_of(std::size_t e) { return std::uint16_t(e * sizeof(colour_entry)); }
    const colour_entry& entry_at(std::uint16_t place) const {
        const auto* first = reinterpret_cast<const unsigned char*>(entries);
        return *reinterpret_cast<const colour_entry*>(first + place);
    }
};

class slot_block {
  public:
    // The block that the last table of this thread left, or else fresh zeroed memory, which
    // the system puts in memory in one call: a page touched first costs a page fault, about
    // a microsecond, and a page first read and then written, as a census reads a new colour's
    // slot before it takes it, costs two. Throws std::bad_alloc.
    slot_block();
    // Leaves the block, its slots all free again, to the next table of this thread.
    ~slot_block();
    slot_block(const slot_block&) = delete;
    slot_block& operator=(const slot_block&) = delete;

    slot_block_layout* operator->() const { return block_; }

  private:
    slot_block_layout* block_;
};

// A table touches no memory but its block's, whose slots are all free while no table uses it.
// A table done frees the slots it used and leaves the block to the next table of its thread:
// the lookup that a program builds after its census finds the census's pages in place, and as it
// holds the same colours it ends at the same multiplier (see insert) and puts them in the same
// slots.
class colour_slot_table {
  public:
    colour_slot_table() { set_black_index(-1); }
    colour_slot_table(const colour_slot_table&) = delete;
    colour_slot_table& operator=(const colour_slot_table&) = delete;
    // Clears the slots it used, for the next table that takes the block.
    ~colour_slot_table() { clear(); }

    // The entry of the colour's slot: the colour's if the table holds it. A free slot gives
    // black's entry, which only black could match; black's slot is its own, and always free.
    // Black's entry holds black's index (-1 when black is not in the table).
    const colour_entry& slot(std::uint64_t red_green, pixval blue) const {
        return block_->entry_at(block_->slots[home(red_green, blue)]);
    }

    // The index of the colour, or -1.
    int find(const pixel& p) const {
        const std::uint64_t red_green = red_green_of(p);
        const colour_entry& e = slot(red_green, p.b);
        return ((e.red_green ^ red_green) | (e.blue ^ p.b)) == 0 ? e.index : -1;
    }

    // Zero exactly when the table holds the colour under index 0. A census that stores every
    // colour under index 0 so tests a block of pixels with no branch per pixel.
    std::uint64_t difference(std::uint64_t red_green, pixval blue) const {
        const colour_entry& e = slot(red_green, blue);
        std::uint64_t blue_index;
        std::memcpy(&blue_index, &e.blue, sizeof blue_index); // blue and index: one load
        return (e.red_green ^ red_green) | (blue_index ^ blue);
    }

    // Adds the colour under the index unless it is already present. Returns false, leaving the
    // table as it was, when no multiplier tried gives every colour a slot of its own (up to
    // about 400 colours fit, and the entries hold 511); a caller then uses a general hash. The
    // multipliers are tried in a fixed order, each only when the one before fails, so a table
    // that takes all its colours ends at the first multiplier of that order that fits them all,
    // whatever their order.
    bool insert(const pixel& p, int index) {
        if (find(p) >= 0) return true;
        if (p.r == 0 && p.g == 0 && p.b == 0) {
            set_black_index(index);
            return true;
        }
        if (count_ + 1 == entry_capacity) return false;
        block_->entries[++count_] = {red_green_of(p), p.b, index};
        const std::size_t h = home(red_green_of(p), p.b);
        if (is_free(h)) {
            block_->slots[h] = slot_block_layout::place_of(count_);
            return true;
        }
        const std::uint64_t old_multiplier = multiplier_;
        for (int t = 0; t < tries; ++t) {
            clear();
            next_multiplier();
            if (place_all()) return true;
        }
        clear();
        --count_;
        multiplier_ = old_multiplier;
        place_all();
        return false;
    }

    // Empties the table but for black's index, for colours that a general hash holds.
    void keep_only_black(int index) {
        clear();
        count_ = 0;
        set_black_index(index);
    }

  private:
    static constexpr int bits = slot_bits;
    // A multiplier gives 256 colours a slot each with a chance of 1 in 7.3, so that 256 tries
    // all fail with a chance of 5e-17; at 400 colours one search in 7 fails, and beyond that
    // the general hash takes over.
    static constexpr int tries = 256;
    // Black's home under every multiplier (zero times anything is zero). No other colour may
    // take it, or a lookup of black would meet that colour instead of black's index.
    static constexpr std::size_t black_slot = 0;

    // Multiply-shift hashing: the top bits of the product.
    std::size_t home(std::uint64_t red_green, pixval blue) const {
        return std::size_t(((red_green ^ std::uint64_t(blue) << 16) * multiplier_) >> (64 - bits));
    }

    bool is_free(std::size_t h) const { return h != black_slot && block_->slots[h] == 0; }

    void set_black_index(int index) { block_->entries[0] = {0, 0, index}; }

    // A fresh odd multiplier gives an independent try. The sequence is fixed, so that every
    // run builds the same table.
    void next_multiplier() {
        seed_ = seed_ * 6364136223846793005u + 1442695040888963407u;
        multiplier_ = seed_ | 1;
    }

    // Places every colour under the present multiplier; false when one finds its slot taken.
    bool place_all() {
        for (std::size_t e = 1; e <= count_; ++e) {
            const colour_entry& c = block_->entries[e];
            const std::size_t h = home(c.red_green, c.blue);
            if (!is_free(h)) return false;
            block_->slots[h] = slot_block_layout::place_of(e);
        }
        return true;
    }

    // Frees every slot that a colour may hold under the present multiplier: the table is
    // then as new but for its entries, without writing more than a slot per colour.
    void clear() {
        for (std::size_t e = 1; e <= count_; ++e) {
            const colour_entry& c = block_->entries[e];
            const std::size_t h = home(c.red_green, c.blue);
            if (h != black_slot) block_->slots[h] = 0;
        }
    }

    std::uint64_t multiplier_ = 0x9E3779B97F4A7C15u;
    slot_block block_;
    std::size_t count_ = 0; // the colours in entries 1 to count_: all but black
    std::uint64_t seed_ = multiplier_;
};

} // namespace tollax

#endif
