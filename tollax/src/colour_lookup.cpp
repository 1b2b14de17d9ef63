// The colour lookup: ppm_colorhisttocolorhash, ppm_lookupcolor and ppm_freecolorhash.
#include "colour_map.h"

#include <new>

struct colorhash {
    tollax::colour_map indices;
    // The last colour looked up: runs of one colour skip the hash.
    pixel last{};
    int last_index = -1;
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
    if (cht->last_index >= 0 && tollax::same_colour(*p, cht->last)) return cht->last_index;
    int index = cht->indices.find(*p);
    cht->last = *p;
    cht->last_index = index;
    return index;
}

void ppm_freecolorhash(colorhash_table cht) {
    delete cht;
}
