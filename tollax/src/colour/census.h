// SPDX-License-Identifier: MIT
// The colour census of pixels that are not a pixel grid, as take_census takes it of a grid:
// of runs of pixels given a piece at a time (the bands of a host's rows).
#ifndef TOLLAX_CENSUS_H
#define TOLLAX_CENSUS_H

#include "tollax/tollax.h"

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace tollax {

// The pixels a census counts, in runs: run(r, buffer) gives run r of count, converting it into
// buffer (room for longest pixels) or giving pixels that are at hand; asked from two threads at
// once.
struct pixel_runs {
    std::size_t count;
    std::size_t pixels; // of all the runs, for run_in_parts
    std::size_t longest;
    std::function<std::span<const pixel>(std::size_t r, pixel* buffer)> run;
};

// take_census of pixels counted a piece at a time, the pieces in any order: each piece's runs
// are asked for once, on two cores when they are many enough. Memory: a run for each of the two
// cores and the census's tables.
class row_census {
  public:
    // Throws std::bad_alloc.
    explicit row_census(int maxcolors);
    ~row_census();
    row_census(const row_census&) = delete;
    row_census& operator=(const row_census&) = delete;

    // Counts the colours of the runs. Throws std::bad_alloc, or what the runs throw.
    void count(const pixel_runs& runs);
    // Whether more than maxcolors colours are found already: what is left need not be counted.
    bool too_many() const noexcept;
    // The colours counted, in take_census's order; nothing when there are more than maxcolors.
    // Once only. Throws std::bad_alloc.
    std::optional<std::vector<pixel>> colours();

  private:
    struct state;
    std::unique_ptr<state> state_;
};

} // namespace tollax

#endif
