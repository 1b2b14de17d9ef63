// SPDX-License-Identifier: MIT
// The colour lookup: ppm_colorhisttocolorhash, ppm_lookupcolor and ppm_freecolorhash.
#include "colour_map.h"
#include "colour_slot_table.h"

#include <cstdint>
#include <new>

// The colours in a collision-free table, or, when there are more than it holds, in the general
// hash, with only black's index in the table.
struct colorhash {
    tollax::colour_slot_table slots;
    bool in_slots = true;
    tollax::colour_map indices;
};

namespace {

// How far ahead of the pixel looked up the grid is prefetched: callers go through the grid in
// order, and the hardware prefetcher alone leaves the loads waiting on memory. A prefetch
// never faults, so an address beyond the grid does no harm.
constexpr std::uintptr_t prefetch_bytes = 1024;

} // namespace

colorhash_table ppm_colorhisttocolorhash(colorhist_vector chv, int ncolors) {
    try {
        auto* table = new colorhash;
        for (int i = 0; i < ncolors && table->in_slots; ++i)
            table->in_slots = table->slots.insert(chv[i].color, i);
        if (!table->in_slots) {
            for (int i = 0; i < ncolors; ++i)
                table->indices.insert(chv[i].color, i);
            table->slots.keep_only_black(table->indices.find(pixel{0, 0, 0}));
        }
        return table;
    } catch (const std::bad_alloc&) {
        pm_error("colour lookup", "not enough memory");
    }
}

int ppm_lookupcolor(colorhash_table cht, const pixel* p) {
    __builtin_prefetch(
        reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(p) + prefetch_bytes));
    const std::uint64_t red_green = tollax::red_green_of(*p);
    const tollax::colour_slot& s = cht->slots.slot(red_green, p->b);
    // One branch, nearly never taken, for all but a colour found in its slot: another colour's
    // slot, or a table whose colours are in the general hash.
    if (((s.red_green ^ red_green) | (s.blue ^ p->b)) != 0) [[unlikely]]
        return cht->in_slots ? -1 : cht->indices.find(*p);
    return s.index;
}

void ppm_freecolorhash(colorhash_table cht) {
    delete cht;
}
