// SPDX-License-Identifier: MIT
// The colour lookup's table, which tollax::colour_lookup and the C interface's colorhash_table
// hold, and its lookup, for the raster encoder too.
#ifndef TOLLAX_COLOUR_TABLE_H
#define TOLLAX_COLOUR_TABLE_H

#include "colour_map.h"
#include "colour_slot_table.h"

#include <cstdint>
#include <memory>

// The colours in a collision-free table, or, when there are more than it holds, in the general
// hash, with only black's index in the table.
struct colorhash {
    tollax::colour_slot_table slots;
    bool in_slots = true;
    tollax::colour_map indices;
};

namespace tollax {

// How far ahead of the pixel looked up the grid is prefetched: callers go through the grid in
// order, and the hardware prefetcher alone leaves the loads waiting on memory. A prefetch
// never faults, so an address beyond the grid does no harm.
constexpr std::uintptr_t lookup_prefetch_bytes = 1024;

// The table of the first count colours, colour(i) being colour i. Throws std::bad_alloc.
template <class Colours> std::unique_ptr<colorhash> make_colour_table(Colours colour, int count) {
    auto table = std::make_unique<colorhash>();
    for (int i = 0; i < count && table->in_slots; ++i)
        table->in_slots = table->slots.insert(colour(i), i);
    if (!table->in_slots) {
        for (int i = 0; i < count; ++i)
            table->indices.insert(colour(i), i);
        table->slots.keep_only_black(table->indices.find(pixel{0, 0, 0}));
    }
    return table;
}

// The lookup itself, once per pixel: each interface, and the raster encoder, compiles it into
// its own function, so that none pays a second call.
[[gnu::always_inline]] inline int look_up(const colorhash& table, const pixel* p) {
    __builtin_prefetch(
        reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(p) + lookup_prefetch_bytes));
    const std::uint64_t red_green = red_green_of(*p);
    const colour_entry& e = table.slots.slot(red_green, p->b);
    // One branch, nearly never taken, for all but a colour found in its slot: another colour's
    // slot, or a table whose colours are in the general hash.
    if (((e.red_green ^ red_green) | (e.blue ^ p->b)) != 0) [[unlikely]]
        return table.in_slots ? -1 : table.indices.find(*p);
    return e.index;
}

} // namespace tollax

#endif
