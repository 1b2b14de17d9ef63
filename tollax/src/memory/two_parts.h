// SPDX-License-Identifier: MIT
// Work split into two fixed parts, the second on a helper thread where the process has a
// second core. The parts are the same however they run, so that a result made of them does
// not depend on the machine.
#ifndef TOLLAX_TWO_PARTS_H
#define TOLLAX_TWO_PARTS_H

#include "fixed_parts.h"

#include <cstddef>
#include <functional>

namespace tollax {

// Runs work(0) and work(1): on two threads when the process may use two cores and the work is
// worth a thread (size, in pixels or so, at least a few tens of thousands), else one after the
// other. An exception from either part is thrown once both have ended.
inline void run_in_two_parts(std::size_t size, const std::function<void(int part)>& work) {
    run_in_parts(size, 2, work);
}

// The first index of part `part` (0, 1 or 2, the end) of count items split in two.
inline std::size_t part_start(std::size_t count, int part) {
    return part_start(count, part, 2);
}

} // namespace tollax

#endif
