// The colour census: ppm_computecolorhist and ppm_freecolorhist.
#include "colour_map.h"
#include "internal.h"

#include <algorithm>
#include <new>
#include <tuple>

namespace tollax {

std::optional<std::vector<pixel>> take_census(const pixel_grid& pixels, int cols, int rows,
                                              int maxcolors) {
    colour_map seen;
    std::vector<pixel> colours;
    for (int y = 0; y < rows; ++y) {
        const pixel* row = pixels[std::size_t(y)];
        for (int x = 0; x < cols; ++x) {
            // Every pixel goes to the hash, whose search nearly always ends at the first slot:
            // skipping repeats of the previous colour costs more in mispredicted branches.
            if (seen.find(row[x]) >= 0) continue;
            if (int(colours.size()) >= maxcolors) return std::nullopt;
            seen.insert(row[x], int(colours.size()));
            colours.push_back(row[x]);
        }
    }
    auto brightness = [](const pixel& p) {
        return 299 * std::uint64_t(p.r) + 587 * std::uint64_t(p.g) + 114 * std::uint64_t(p.b);
    };
    std::sort(colours.begin(), colours.end(), [&](const pixel& a, const pixel& b) {
        return std::make_tuple(brightness(b), a.r, a.g, a.b) <
               std::make_tuple(brightness(a), b.r, b.g, b.b);
    });
    return colours;
}

} // namespace tollax

colorhist_vector ppm_computecolorhist(const pixel_grid& pixels, int cols, int rows, int maxcolors,
                                      int* colorsP) {
    try {
        auto colours = tollax::take_census(pixels, cols, rows, maxcolors);
        if (!colours) {
            *colorsP = maxcolors + 1;
            return nullptr;
        }
        *colorsP = int(colours->size());
        auto* table = new colorhist_item[colours->size() + 1]; // never empty, so never null
        for (std::size_t i = 0; i < colours->size(); ++i)
            table[i].color = (*colours)[i];
        return table;
    } catch (const std::bad_alloc&) {
        pm_error("colour census", "not enough memory");
    }
}

void ppm_freecolorhist(colorhist_vector chv) {
    delete[] chv;
}
