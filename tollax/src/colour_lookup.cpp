// The colour lookup: ppm_colorhisttocolorhash, ppm_lookupcolor and ppm_freecolorhash.
#include "colour_key_table.h"
#include "colour_map.h"

#include <cstdint>
#include <new>

// The colours' keys in a collision-free table, or, for colours that it cannot hold (samples
// beyond 16 bits, too many colours), the general hash and an empty table of keys.
struct colorhash {
    tollax::colour_key_table keys;
    bool by_key = true;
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
        for (int i = 0; i < ncolors && table->by_key; ++i)
            table->by_key = !tollax::has_wide_sample(chv[i].color) &&
                            table->keys.insert(tollax::colour_key(chv[i].color), i);
        if (!table->by_key) {
            table->keys = tollax::colour_key_table();
            for (int i = 0; i < ncolors; ++i)
                table->indices.insert(chv[i].color, i);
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
    const std::uint64_t key = red_green | std::uint64_t(p->b) << 16;
    const std::uint64_t slot = cht->keys.slot(key);
    // One branch, nearly never taken, for all but a colour of the table found in its slot: an
    // empty slot, another key, a sample too wide for a key, or a table of the general hash.
    const std::uint64_t other =
        ((slot ^ key) << 16) | (slot >> 63) | ((red_green | p->b) & tollax::wide_sample_bits);
    if (other != 0) [[unlikely]]
        return cht->by_key ? -1 : cht->indices.find(*p);
    return int(slot >> 48);
}

void ppm_freecolorhash(colorhash_table cht) {
    delete cht;
}
