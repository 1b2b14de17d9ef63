// A small open-addressing hash from colours to colour indices, shared by the census and the
// colour lookup.
#ifndef TOLLAX_COLOUR_MAP_H
#define TOLLAX_COLOUR_MAP_H

#include "tollax/tollax.h"

#include <cstdint>
#include <vector>

namespace tollax {

inline bool same_colour(const pixel& a, const pixel& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

class colour_map {
  public:
    // The index of the colour, or -1.
    int find(const pixel& colour) const {
        if (slots_.empty()) return -1;
        for (std::size_t i = home(colour);; i = (i + 1) & mask()) {
            const slot& s = slots_[i];
            if (s.index < 0) return -1;
            if (same_colour(s.colour, colour)) return s.index;
        }
    }

    // Adds the colour under the given index unless it is already present; returns whether
    // it was added.
    bool insert(const pixel& colour, int index) {
        if (2 * (count_ + 1) > slots_.size()) grow();
        for (std::size_t i = home(colour);; i = (i + 1) & mask()) {
            slot& s = slots_[i];
            if (s.index < 0) {
                s = slot{colour, index};
                ++count_;
                return true;
            }
            if (same_colour(s.colour, colour)) return false;
        }
    }

  private:
    struct slot {
        pixel colour;
        int index = -1; // -1 marks an empty slot
    };

    std::size_t mask() const { return slots_.size() - 1; }

    std::size_t home(const pixel& c) const {
        std::uint64_t h = (std::uint64_t(c.r) << 32 | c.g) * 0x9E3779B97F4A7C15u ^
                          std::uint64_t(c.b) * 0xC2B2AE3D27D4EB4Fu;
        return std::size_t(h >> 32) & mask();
    }

    void grow() {
        std::vector<slot> old(slots_.empty() ? 64 : 2 * slots_.size());
        old.swap(slots_);
        count_ = 0;
        for (const slot& s : old)
            if (s.index >= 0) insert(s.colour, s.index);
    }

    std::vector<slot> slots_;
    std::size_t count_ = 0;
};

} // namespace tollax

#endif
