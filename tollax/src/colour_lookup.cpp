// The colour lookup: ppm_colorhisttocolorhash, ppm_lookupcolor and ppm_freecolorhash.
#include "colour_map.h"

#include <new>

// No cache of the last colour: on images of short runs its mispredicted test costs more than
// the hash search it would skip, which nearly always ends at the first slot.
struct colorhash {
    tollax::colour_map indices;
};

colorhash_table ppm_colorhisttocolorhash(colorhist_vector chv, int ncolors) {
    try {
        auto* table = new colorhash;
        for (int i = 0; i < ncolors; ++i)
            table->indices.insert(chv[i].color, i);
        return table;
    } catch (const std::bad_alloc&) {
        pm_error("colour lookup", "not enough memory");
    }
}

int ppm_lookupcolor(colorhash_table cht, const pixel* p) {
    return cht->indices.find(*p);
}

void ppm_freecolorhash(colorhash_table cht) {
    delete cht;
}
