// SPDX-License-Identifier: MIT
// The colour census: take_census, row_census, ppm_computecolorhist and ppm_freecolorhist.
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

// The census through the general hash, for more colours than a collision-free table holds:
// counts the runs into seen and colours. False when there are too many.
bool count_by_hash(const pixel_runs& runs, int maxcolors, colour_map& seen,
                   std::vector<pixel>& colours) {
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

// The colours, brightest first (by 299 R + 587 G + 114 B, ties by R, then G, then B,
// ascending).
std::vector<pixel> by_brightness(std::vector<pixel> colours) {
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

// The colours of the runs, brightest first; nothing when there are more than maxcolors.
std::optional<std::vector<pixel>> count_colours(const pixel_runs& runs, int maxcolors) {
    row_census census(maxcolors);
    census.count(runs);
    return census.colours();
}

} // namespace

// Each half of a band's runs is counted into a table of its own, on its own core, the tables
// kept from band to band; their colours are put together at the end. A table that cannot hold
// its colours without collisions hands the census to the general hash, which takes the
// colours found so far and counts the band again and the bands after it.
struct row_census::state {
    int maxcolors;
    outcome found = outcome::counted; // needs_hash once the hash counts
    colour_slot_table seen[2];
    std::vector<pixel> part_colours[2];
    colour_map hashed;
    std::vector<pixel> colours; // the hash's

    // The colours of both tables into the hash; false when they are too many.
    bool hash_the_tables() {
        for (const std::vector<pixel>& part : part_colours) {
            const pixel_runs found_part{1, part.size(), 0, [&](std::size_t, pixel*) {
                                            return std::span<const pixel>(part);
                                        }};
            if (!count_by_hash(found_part, maxcolors, hashed, colours)) return false;
        }
        return true;
    }
};

row_census::row_census(int maxcolors) : state_(std::make_unique<state>()) {
    state_->maxcolors = maxcolors;
}

row_census::~row_census() = default;

bool row_census::too_many() const noexcept {
    return state_->found == outcome::too_many;
}

void row_census::count(const pixel_runs& runs) {
    state& s = *state_;
    if (s.found == outcome::counted) {
        outcome found[2];
        run_in_parts(runs.pixels, 2, [&](int part) {
            std::vector<pixel> buffer(runs.longest);
            found[part] = outcome::counted;
            for (std::size_t r = part_start(runs.count, part, 2);
                 r < part_start(runs.count, part + 1, 2) && found[part] == outcome::counted; ++r)
                found[part] = count_by_table(s.seen[part], runs.run(r, buffer.data()), s.maxcolors,
                                             s.part_colours[part]);
        });
        if (found[0] == outcome::too_many || found[1] == outcome::too_many) {
            s.found = outcome::too_many;
            return;
        }
        if (found[0] == outcome::counted && found[1] == outcome::counted) return;
        s.found = outcome::needs_hash;
        if (!s.hash_the_tables()) {
            s.found = outcome::too_many;
            return;
        }
    }
    if (s.found == outcome::needs_hash && !count_by_hash(runs, s.maxcolors, s.hashed, s.colours))
        s.found = outcome::too_many;
}

std::optional<std::vector<pixel>> row_census::colours() {
    state& s = *state_;
    if (s.found == outcome::counted && !s.hash_the_tables()) s.found = outcome::too_many;
    if (s.found == outcome::too_many) return std::nullopt;
    return by_brightness(std::move(s.colours));
}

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
