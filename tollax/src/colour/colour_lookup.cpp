// SPDX-License-Identifier: MIT
// The colour lookup: tollax::colour_lookup, and ppm_colorhisttocolorhash, ppm_lookupcolor and
// ppm_freecolorhash on the same table.
#include "colour_map.h"
#include "colour_slot_table.h"
#include "internal.h"

#include <cstdint>
#include <memory>
#include <new>
#include <utility>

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

// The table of the first count colours, colour(i) being colour i. Throws std::bad_alloc.
template <class Colours> std::unique_ptr<colorhash> make_table(Colours colour, int count) {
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

// The lookup itself, once per pixel: both interfaces compile it into their own function, so
// that neither pays a second call.
[[gnu::always_inline]] inline int look_up(const colorhash& table, const pixel* p) {
    __builtin_prefetch(
        reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(p) + prefetch_bytes));
    const std::uint64_t red_green = tollax::red_green_of(*p);
    const tollax::colour_entry& e = table.slots.slot(red_green, p->b);
    // One branch, nearly never taken, for all but a colour found in its slot: another colour's
    // slot, or a table whose colours are in the general hash.
    if (((e.red_green ^ red_green) | (e.blue ^ p->b)) != 0) [[unlikely]]
        return table.in_slots ? -1 : table.indices.find(*p);
    return e.index;
}

} // namespace

tollax::colour_lookup::colour_lookup(const std::vector<pixel>& colours)
    : table_(make_table([&](int i) { return colours[std::size_t(i)]; }, int(colours.size()))
                 .release()) {}

tollax::colour_lookup::colour_lookup(colour_lookup&& other) noexcept
    : table_(std::exchange(other.table_, nullptr)) {}

tollax::colour_lookup& tollax::colour_lookup::operator=(colour_lookup&& other) noexcept {
    if (this != &other) {
        delete table_;
        table_ = std::exchange(other.table_, nullptr);
    }
    return *this;
}

tollax::colour_lookup::~colour_lookup() {
    delete table_;
}

int tollax::colour_lookup::find(const pixel& p) const noexcept {
    return look_up(*table_, &p);
}

colorhash_table ppm_colorhisttocolorhash(colorhist_vector chv, int ncolors) {
    try {
        return make_table([&](int i) { return chv[i].color; }, ncolors).release();
    } catch (const std::bad_alloc&) {
        pm_error("colour lookup", "not enough memory");
    }
}

int ppm_lookupcolor(colorhash_table cht, const pixel* p) {
    return look_up(*cht, p);
}

void ppm_freecolorhash(colorhash_table cht) {
    delete cht;
}
