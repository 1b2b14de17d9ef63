// SPDX-License-Identifier: MIT
// The colour lookup: tollax::colour_lookup, and ppm_colorhisttocolorhash, ppm_lookupcolor and
// ppm_freecolorhash on the same table.
#include "colour_table.h"
#include "internal.h"

#include <memory>
#include <new>
#include <utility>

tollax::colour_lookup::colour_lookup(const std::vector<pixel>& colours)
    : table_(tollax::make_colour_table([&](int i) { return colours[std::size_t(i)]; },
                                       int(colours.size()))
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
    return tollax::look_up(*table_, &p);
}

colorhash_table ppm_colorhisttocolorhash(colorhist_vector chv, int ncolors) {
    try {
        return tollax::make_colour_table([&](int i) { return chv[i].color; }, ncolors).release();
    } catch (const std::bad_alloc&) {
        pm_error("colour lookup", "not enough memory");
    }
}

int ppm_lookupcolor(colorhash_table cht, const pixel* p) {
    return tollax::look_up(*cht, p);
}

void ppm_freecolorhash(colorhash_table cht) {
    delete cht;
}
