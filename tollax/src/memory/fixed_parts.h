// SPDX-License-Identifier: MIT
// Work split into a fixed number of parts, run on as many threads as the process has cores for
// (at most one a part). The parts are the same however they run, so that a result made of them
// in their order does not depend on the machine.
#ifndef TOLLAX_FIXED_PARTS_H
#define TOLLAX_FIXED_PARTS_H

#include <cstddef>
#include <functional>

namespace tollax {

// Runs work(0) to work(parts - 1): on up to `parts` threads, as many as the process may use
// cores, when the work is worth a thread (size, in pixels or so, at least a few tens of
// thousands), else one after the other. Each part runs once, on one thread; which thread does
// not matter when each part writes only its own results. An exception from a part is thrown
// once all have ended (the first part's that threw, if several did).
void run_in_parts(std::size_t size, int parts, const std::function<void(int part)>& work);

// As many parts as the process may use cores, from 1 to `most`: for work whose result is the
// same however many parts it is split in.
int parts_for_cores(int most);

// The first index of part `part` (0 to parts, the end) of count items split in `parts`:
// count * part / parts, rounded down, without overflowing.
inline std::size_t part_start(std::size_t count, int part, int parts) {
    const std::size_t p = std::size_t(part);
    const std::size_t n = std::size_t(parts);
    return count / n * p + count % n * p / n;
}

} // namespace tollax

#endif
