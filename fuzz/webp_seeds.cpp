// SPDX-License-Identifier: MIT
// WebP seeds: lossless and lossy, with and without alpha, and an animation.
#include "format_seeds.h"
#include "webp_encoding.h"

#include <cstdint>

namespace {

// Builds small WebP files in memory from computed RGBA pictures, through the lossless, lossy and
// animation encoders. Pixels take four bytes even without alpha, which is then 255. The colour
// ramps wrap at 256, so k = 7 gives red 259 - 256 = 3.
rgba_image seed_image(int width, int height, bool with_alpha) {
    rgba_image image{width, height, {}};
    for (int k = 0; k < width * height; ++k) {
        image.rgba.insert(image.rgba.end(),
                          {std::uint8_t(k * 37), std::uint8_t(k * 11), std::uint8_t(255 - k * 5),
                           std::uint8_t(with_alpha ? k * 29 : 255)});
    }
    return image;
}

} // namespace

std::vector<seed> webp_seeds() {
    rgba_image background = seed_image(6, 4, false);
    rgba_image block{6, 4, std::vector<std::uint8_t>(6 * 4 * 4, 0)};
    // In rows of 6, these are columns 2 and 3 of rows 1 and 2: an opaque red square on full
    // transparency.
    for (int k : {8, 9, 14, 15}) {
        block.rgba[std::size_t(k * 4)] = 200;
        block.rgba[std::size_t(k * 4 + 3)] = 255;
    }
    return {{"webp-lossless-rgba", encode_webp_lossless_rgba(seed_image(5, 3, true))},
            {"webp-lossless-rgb", encode_webp_lossless_rgb(seed_image(5, 3, false))},
            {"webp-lossy-rgb", encode_webp_lossy_rgb(seed_image(8, 8, false), 50)},
            {"webp-lossy-rgba", encode_webp_lossy_rgba(seed_image(8, 8, true), 50)},
            {"webp-animation", encode_webp_animation({block, background})}};
}
