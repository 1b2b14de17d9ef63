// SPDX-License-Identifier: MIT
// Turning an image grey: tollax::make_grey.
#include "memory/fixed_parts.h"

#include "tollax/tollax.h"

#include <algorithm>
#include <cstdint>

namespace tollax {

void make_grey(pixel_grid& pixels, int cols, int rows, pixval* maxvalP) {
    const std::size_t count = std::size_t(std::max(cols, 0)) * std::size_t(std::max(rows, 0));
    if (count == 0) {
        if (*maxvalP > 255) *maxvalP = 255;
        return;
    }
    pixel* all = pixels[0];
    const pixval maxval = *maxvalP;
    // Brightness in thousandths of a sample, 299 R + 587 G + 114 B, then divided by 1000, or
    // scaled to 255 for an image of more than 8 bits, rounded to the nearest.
    const std::uint64_t divisor = maxval > 255 ? 1000 * std::uint64_t(maxval) : 1000;
    const std::uint64_t multiplier = maxval > 255 ? 255 : 1;
    run_in_parts(count, 2, [&](int part) {
        for (std::size_t i = part_start(count, part, 2); i < part_start(count, part + 1, 2); ++i) {
            pixel& p = all[i];
            const std::uint64_t brightness =
                299 * std::uint64_t(p.r) + 587 * std::uint64_t(p.g) + 114 * std::uint64_t(p.b);
            const pixval grey = pixval((brightness * multiplier + divisor / 2) / divisor);
            p = {grey, grey, grey};
        }
    });
    if (maxval > 255) *maxvalP = 255;
}

} // namespace tollax
