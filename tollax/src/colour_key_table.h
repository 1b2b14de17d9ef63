// SPDX-License-Identifier: MIT
// A colour table without collisions: every colour of 16-bit samples, packed into a 48-bit
// key, has a slot of its own, found by one multiplication and one load, with no search.
#ifndef TOLLAX_COLOUR_KEY_TABLE_H
#define TOLLAX_COLOUR_KEY_TABLE_H

#include "tollax/tollax.h"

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

class colour_key_table {
  public:
    static constexpr int max_index = 32766;

    // The index stored under the key, or -1.
    int find(std::uint64_t key) const {
        const std::uint64_t slot = slots_[home(key)];
        // An empty slot holds key 0 with index -1, so that black in an empty slot is a miss too.
        // The comparison and the choice compile to a conditional move: no branch to mispredict.
        const bool same_key = ((slot ^ key) << 16) == 0;
        return same_key ? int(std::int64_t(slot) >> 48) : -1;
    }

    // Zero exactly when the key is present with index 0. A census that stores every key
    // under index 0 so tests a block of pixels with one exclusive or and one or per pixel,
    // and one branch per block.
    std::uint64_t difference(std::uint64_t key) const { return slots_[home(key)] ^ key; }

    // Adds the key under the index unless the key is already present. Returns false, leaving
    // the table as it was, when the index is beyond max_index or when no collision-free table
    // of at most 2^max_bits slots holds all the keys; a caller then uses a general hash.
    bool insert(std::uint64_t key, int index) {
        std::uint64_t& slot = slots_[home(key)];
        if (slot == empty) {
            if (index > max_index) return false;
            slot = entry(key, index);
            entries_.push_back(slot);
            return true;
        }
        if (((slot ^ key) << 16) == 0) return true;
        if (index > max_index) return false;
        const std::uint64_t old_multiplier = multiplier_;
        const int old_bits = 64 - shift_;
        entries_.push_back(entry(key, index));
        if (rebuild()) return true;
        entries_.pop_back();
        multiplier_ = old_multiplier;
        fill(old_bits);
        return false;
    }

  private:
    static constexpr std::uint64_t empty = std::uint64_t(0xFFFF) << 48;
    static constexpr int initial_bits = 10;
    static constexpr int max_bits = 18; // 2 MiB: enough for a thousand colours or so
    static constexpr int tries_per_size = 16;

    static std::uint64_t entry(std::uint64_t key, int index) {
        return key | std::uint64_t(index) << 48;
    }

    std::size_t home(std::uint64_t key) const { return std::size_t((key * multiplier_) >> shift_); }

    // Finds a multiplier, and if need be a larger size, under which no two keys share a slot.
    bool rebuild() {
        for (int bits = 64 - shift_; bits <= max_bits; ++bits) {
            for (int t = 0; t < tries_per_size; ++t) {
                next_multiplier();
                if (fill(bits)) return true;
            }
        }
        return false;
    }

    // Multiply-shift hashing: a fresh odd multiplier gives an independent try. The sequence is
    // fixed, so that every run builds the same table.
    void next_multiplier() {
        seed_ = seed_ * 6364136223846793005u + 1442695040888963407u;
        multiplier_ = seed_ | 1;
    }

    bool fill(int bits) {
        slots_.assign(std::size_t{1} << bits, empty);
        shift_ = 64 - bits;
        for (std::uint64_t e : entries_) {
            std::uint64_t& slot = slots_[home(e & key_mask)];
            if (slot != empty) return false;
            slot = e;
        }
        return true;
    }

    static constexpr std::uint64_t key_mask = (std::uint64_t{1} << 48) - 1;

    std::vector<std::uint64_t> slots_ =
        std::vector<std::uint64_t>(std::size_t{1} << initial_bits, empty);
    std::vector<std::uint64_t> entries_; // every key with its index, to rebuild from
    std::uint64_t seed_ = 0x9E3779B97F4A7C15u;
    std::uint64_t multiplier_ = 0x9E3779B97F4A7C15u;
    int shift_ = 64 - initial_bits;
};

} // namespace tollax

#endif
