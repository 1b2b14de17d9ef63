// SPDX-License-Identifier: MIT
// The colour census: ppm_computecolorhist and ppm_freecolorhist.
#include "census.h"
#include "colour_map.h"
#include "colour_slot_table.h"
#include "internal.h"
#include "memory/fixed_parts.h"

#include <algorithm>
#include <new>
#include <span>
#include <tuple>

namespace tollax {

namespace {

// Pixels checked together: one branch per block instead of one per pixel.
constexpr std::size_t block_pixels = 64;
// How far ahead of the census the grid is prefetched: the hardware prefetcher alone leaves
// the loads waiting on memory.
constexpr std::size_t prefetch_bytes = 2048;

// The pixels a census counts, in runs: run(r, buffer) gives run r of count, converting it into
// buffer (room for longest pixels) or giving pixels that are at hand.
struct pixel_runs {
    std::size_t count;
    std::size_t pixels; // of all the runs, for run_in_parts
    std::size_t longest;
    std::function<std::span<const pixel>(std::size_t r, pixel* buffer)> run;
};

// The census through the general hash, for more colours than a collision-free table holds.
// Appends to colours; false when there are too many.
bool count_by_hash(const pixel_runs& runs, int maxcolors, std::vector<pixel>& colours) {
    colour_map seen;
    std::vector<pixel> buffer(runs.longest);
    for (std::size_t r = 0; r < runs.count; ++r) {
        const std::span<const pixel> pixels = runs.run(r, buffer.data());
        for (const pixel& p : pixels) {
            if (seen.find(p) >= 0) continue;
            if (int(colours.size()) >= maxcolors) return false;
            seen.insert(p, int(colours.size()));
            colours.push_back(p);
        }
    }
    return true;
}

enum class outcome { counted, too_many, needs_hash };

// The index of the first block of block_pixels pixels from index i on that holds a colour the
// table lacks; or, when none does, of the pixels after the last whole block. A function of its
// own, so that the table's multiplier and slots stay in registers all through the loop.
[[gnu::noinline]] std::size_t first_block_with_new_colour(const colour_slot_table& seen,
                                                          const pixel* pixels, std::size_t i,
                                                          std::size_t count) {
    for (; i + block_pixels <= count; i += block_pixels) {
        const pixel* block = pixels + i;
        const char* ahead = reinterpret_cast<const char*>(block) + prefetch_bytes;
        for (std::size_t line = 0; line < sizeof(pixel) * block_pixels; line += 64)
            __builtin_prefetch(ahead + line);
        // No branch per pixel: the block's differences from its colours' slots are gathered.
        std::uint64_t differences = 0;
#pragma GCC unroll 8
        for (std::size_t k = 0; k < block_pixels; ++k)
            differences |= seen.difference(red_green_of(block[k]), block[k].b);
        if (differences != 0) return i;
    }
    return i;
}

// Counts one run's colours into the table and colours, which hold the runs' before it.
outcome count_by_table(colour_slot_table& seen, std::span<const pixel> run, int maxcolors,
                       std::vector<pixel>& colours) {
    const pixel* pixels = run.data();
    const std::size_t count = run.size();
    auto add = [&](const pixel& p) {
        if (seen.find(p) >= 0) return outcome::counted;
        if (int(colours.size()) >= maxcolors) return outcome::too_many;
        // Every colour under index 0, for difference().
        if (!seen.insert(p, 0)) return outcome::needs_hash;
        colours.push_back(p);
        return outcome::counted;
    };
    std::size_t i = 0;
    while ((i = first_block_with_new_colour(seen, pixels, i, count)) + block_pixels <= count) {
        // A pixel of the colour of the one before it is counted already: in a block that has
        // to be looked at pixel by pixel anyway, a comparison spares it the search.
        for (std::size_t k = 0; k < block_pixels; ++k, ++i) {
            if (i > 0 && same_colour(pixels[i], pixels[i - 1])) continue;
            const outcome o = add(pixels[i]);
            if (o != outcome::counted) return o;
        }
    }
    for (; i < count; ++i) {
        const outcome o = add(pixels[i]);
        if (o != outcome::counted) return o;
    }
    return outcome::counted;
}

// The census of each half of the runs on its own core, then their colours together.
outcome count_in_two_parts(const pixel_runs& runs, int maxcolors, std::vector<pixel>& colours) {
    outcome found[2];
    std::vector<pixel> found_colours[2];
    run_in_parts(runs.pixels, 2, [&](int part) {
        colour_slot_table seen;
        std::vector<pixel> buffer(runs.longest);
        found[part] = outcome::counted;
        for (std::size_t r = part_start(runs.count, part, 2);
             r < part_start(runs.count, part + 1, 2) && found[part] == outcome::counted; ++r)
            found[part] =
                count_by_table(seen, runs.run(r, buffer.data()), maxcolors, found_colours[part]);
    });
    for (const outcome o : {outcome::too_many, outcome::needs_hash})
        if (found[0] == o || found[1] == o) return o;
    std::vector<pixel>& both = found_colours[0];
    both.insert(both.end(), found_colours[1].begin(), found_colours[1].end());
    const pixel_runs merged{1, both.size(), 0,
                            [&](std::size_t, pixel*) { return std::span<const pixel>(both); }};
    return count_by_hash(merged, maxcolors, colours) ? outcome::counted : outcome::too_many;
}

// The colours of the runs, brightest first; nothing when there are more than maxcolors.
std::optional<std::vector<pixel>> count_colours(const pixel_runs& runs, int maxcolors) {
    std::vector<pixel> colours;
    outcome o = count_in_two_parts(runs, maxcolors, colours);
    if (o == outcome::needs_hash) {
        colours.clear();
        o = count_by_hash(runs, maxcolors, colours) ? outcome::counted : outcome::too_many;
    }
    if (o == outcome::too_many) return std::nullopt;
    // Each colour's brightness computed once, not at every comparison of the sort.
    struct ranked_colour {
        std::uint64_t brightness;
        pixel colour;
    };
    std::vector<ranked_colour> ranked(colours.size());
    std::transform(colours.begin(), colours.end(), ranked.begin(), [](const pixel& p) {
        return ranked_colour{
            299 * std::uint64_t(p.r) + 587 * std::uint64_t(p.g) + 114 * std::uint64_t(p.b), p};
    });
    std::sort(ranked.begin(), ranked.end(), [](const ranked_colour& a, const ranked_colour& b) {
        return std::tie(b.brightness, a.colour.r, a.colour.g, a.colour.b) <
               std::tie(a.brightness, b.colour.r, b.colour.g, b.colour.b);
    });
    std::transform(ranked.begin(), ranked.end(), colours.begin(),
                   [](const ranked_colour& r) { return r.colour; });
    return colours;
}

} // namespace

std::optional<std::vector<pixel>> take_census(const pixel_grid& pixels, int cols, int rows,
                                              int maxcolors) {
    // The rows follow each other in one block: the census runs through it as one array, in
    // two halves.
    const pixel* all = pixels[0];
    const std::size_t count = std::size_t(std::max(cols, 0)) * std::size_t(std::max(rows, 0));
    return count_colours({2, count, 0,
                          [&](std::size_t half, pixel*) {
                              const std::size_t first = part_start(count, int(half), 2);
                              return std::span<const pixel>(
                                  all + first, part_start(count, int(half) + 1, 2) - first);
                          }},
                         maxcolors);
}

std::optional<std::vector<pixel>> take_census(int width, int height, const pixel_row_source& rows,
                                              int maxcolors) {
    const std::size_t count = std::size_t(std::max(width, 0));
    return count_colours({std::size_t(std::max(height, 0)),
                          count * std::size_t(std::max(height, 0)), count,
                          [&](std::size_t y, pixel* buffer) {
                              return std::span<const pixel>(rows(int(y), buffer), count);
                          }},
                         maxcolors);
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
        // An image without pixels gets an empty table: new[] of no entries gives a pointer all
        // the same, never null.
        auto* table = new colorhist_item[colours->size()];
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
