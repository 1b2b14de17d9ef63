// SPDX-License-Identifier: MIT
// Reducing an image's colours: tollax::reduce_colours.
#include "memory/fixed_parts.h"
#include "palette_design.h"
#include "palette_mapping.h"

#include <algorithm>
#include <stdexcept>

namespace tollax {

namespace {

// The samples scaled from maxval to 255 as the raster scales them: s * 255 / maxval, truncated.
void scale_to_8_bits(pixel* pixels, std::size_t count, pixval maxval) {
    run_in_parts(count, 2, [&](int part) {
        for (std::size_t i = part_start(count, part, 2); i < part_start(count, part + 1, 2); ++i) {
            pixel& p = pixels[i];
            p = {p.r * 255 / maxval, p.g * 255 / maxval, p.b * 255 / maxval};
        }
    });
}

// The palette in 8-bit samples, rounded; each colour once.
std::vector<pixel> rounded_palette(const std::vector<rgb>& fine) {
    std::vector<pixel> palette;
    for (const rgb& f : fine) {
        const pixel p{pixval(f[0] + 8) / 16, pixval(f[1] + 8) / 16, pixval(f[2] + 8) / 16};
        if (std::none_of(palette.begin(), palette.end(),
                         [&](const pixel& q) { return q.r == p.r && q.g == p.g && q.b == p.b; }))
            palette.push_back(p);
    }
    return palette;
}

} // namespace

std::vector<pixel> reduce_colours(pixel_grid& pixels, int cols, int rows, pixval* maxvalP,
                                  const colour_reduction& how) {
    if (how.max_colours < 2 || how.max_colours > 256)
        throw std::invalid_argument("reduce_colours: the number of colours is " +
                                    std::to_string(how.max_colours) + ", expected 2 to 256");
    if (auto colours = take_census(pixels, cols, rows, how.max_colours)) return *colours;
    pixel* all = pixels[0];
    const std::size_t width = std::size_t(cols);
    const std::size_t height = std::size_t(rows);
    const std::size_t count = width * height;
    if (*maxvalP != 255) scale_to_8_bits(all, count, *maxvalP);
    *maxvalP = 255;
    const std::vector<pixel> palette =
        rounded_palette(design_palette(all, width, height, how.max_colours));
    map_to_palette(all, width, height, palette, how.dither);
    return palette;
}

} // namespace tollax
