// SPDX-License-Identifier: MIT
// A colour table without collisions: every colour of 16-bit samples, packed into a 48-bit
// key, has a slot of its own, found by one multiplication and one load, with no search.
#ifndef TOLLAX_COLOUR_KEY_TABLE_H
#define TOLLAX_COLOUR_KEY_TABLE_H

#include "tollax/tollax.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tollax {

// The samples of a colour as one 48-bit key: red in bits 0-15, blue in 16-31, green in 32-47,
// the order in which one 64-bit load of red and green and one 32-bit load of blue fit.
// Meaningful only for samples below 65536 (see has_wide_sample).
inline std::uint64_t red_green_of(const pixel& p) {
    std::uint64_t red_green;
    std::memcpy(&red_green, &p.r, sizeof red_green); // r and g are adjacent: one load
    return red_green;
}

inline std::uint64_t colour_key(const pixel& p) {
    return red_green_of(p) | std::uint64_t(p.b) << 16;
}

// The bits of red_green_of(p) | p.b that a sample beyond 16 bits sets.
constexpr std::uint64_t wide_sample_bits = 0xFFFF0000FFFF0000u;

// Whether a sample of the colour needs more than 16 bits, so that colour_key cannot hold it.
inline bool has_wide_sample(const pixel& p) {
    return ((red_green_of(p) | p.b) & wide_sample_bits) != 0;
}

// 2^16 slots of 8 bytes, one block inside the object, so that a slot's address is the object's
// plus an offset. A table reserves 512 KiB but touches one cache line per colour while in use.
class colour_key_table {
  public:
    static constexpr int max_index = 32766;
    // The slot of a key that is not in the table holds this, or another key; nothing else has
    // the top bit set.
    static constexpr std::uint64_t empty = std::uint64_t(0xFFFF) << 48;

    colour_key_table() { slots_.fill(empty); }

    // What the key's slot holds: the key with its index in the top 16 bits, when present.
    std::uint64_t slot(std::uint64_t key) const { return slots_[home(key)]; }

    // The index stored under the key, or -1.
    int find(std::uint64_t key) const {
        const std::uint64_t s = slot(key);
        // An empty slot holds key 0 with index -1, so that black in an empty slot is a miss too.
        return ((s ^ key) << 16) == 0 ? int(std::int64_t(s) >> 48) : -1;
    }

    // Zero exactly when the key is present with index 0. A census that stores every key
    // under index 0 so tests a block of pixels with one exclusive or and one or per pixel,
    // and one branch per block.
    std::uint64_t difference(std::uint64_t key) const { return slot(key) ^ key; }

    // Adds the key under the index unless the key is already present. Returns false, leaving
    // the table as it was, when the index is beyond max_index or when no multiplier found
    // gives every key a slot of its own (some hundreds of keys fit); a caller then uses a
    // general hash.
    bool insert(std::uint64_t key, int index) {
        std::uint64_t& s = slots_[home(key)];
        if (s != empty && ((s ^ key) << 16) == 0) return true;
        if (index > max_index) return false;
        entries_.push_back(key | std::uint64_t(index) << 48);
        if (s == empty) {
            s = entries_.back();
            return true;
        }
        const std::uint64_t old_multiplier = multiplier_;
        for (int t = 0; t < tries; ++t) {
            next_multiplier();
            if (fill()) return true;
        }
        entries_.pop_back();
        multiplier_ = old_multiplier;
        fill();
        return false;
    }

  private:
    static constexpr int bits = 16;
    static constexpr int tries = 64;
    static constexpr std::uint64_t key_mask = (std::uint64_t{1} << 48) - 1;

    // Multiply-shift hashing: the top bits of the product.
    std::size_t home(std::uint64_t key) const {
        return std::size_t((key * multiplier_) >> (64 - bits));
    }

    // A fresh odd multiplier gives an independent try. The sequence is fixed, so that every
    // run builds the same table.
    void next_multiplier() {
        seed_ = seed_ * 6364136223846793005u + 1442695040888963407u;
        multiplier_ = seed_ | 1;
    }

    // Places every entry under the present multiplier; false when two share a slot.
    bool fill() {
        slots_.fill(empty);
        for (std::uint64_t e : entries_) {
            std::uint64_t& s = slots_[home(e & key_mask)];
            if (s != empty) return false;
            s = e;
        }
        return true;
    }

    std::uint64_t multiplier_ = 0x9E3779B97F4A7C15u;
    std::array<std::uint64_t, std::size_t{1} << bits> slots_;
    std::vector<std::uint64_t> entries_; // every key with its index, to rebuild from
    std::uint64_t seed_ = multiplier_;
};

} // namespace tollax

#endif
