// SPDX-License-Identifier: MIT
// TIFF seeds: bilevel, grey of 4 and 16 bits, palette, RGB with alpha in tiles, separate
// planes, CMYK, the compressions LZW, deflate and PackBits, and an Orientation tag.
#include "format_seeds.h"
#include "tiff_encoding.h"

#include <cstdint>
#include <vector>

namespace {

std::string tiff(tiff_layout layout) {
    std::vector<std::uint16_t> samples;
    const int count = layout.width * layout.height * layout.samples;
    for (int k = 0; k < count; ++k)
        samples.push_back(std::uint16_t((k * 2654435761u >> 7) & ((1u << layout.bits) - 1)));
    return encode_tiff(layout, samples);
}

} // namespace

std::vector<seed> tiff_seeds() {
    // Fields: width, height, bits, samples, photometric, extra samples, separate planes,
    // compression, tile size, rows per strip, orientation.
    tiff_layout bilevel{9, 5, 1, 1, 0, {}, false, 32773, 0, 2};
    tiff_layout grey4{7, 5, 4, 1, 1, {}, false, 5, 0, 3};
    tiff_layout grey16{5, 4, 16, 1, 1, {}, false, 8, 0, 1, 3};
    tiff_layout palette{6, 4, 8, 1, 3, {}, false, 1, 0, 4};
    for (int k = 0; k < 3 * 256; ++k)
        palette.colour_map.push_back(std::uint16_t(k * 257 * 7));
    tiff_layout rgba_tiles{20, 18, 8, 4, 2, {2}, false, 8, 16, 1};
    tiff_layout planes{6, 5, 8, 3, 2, {}, true, 5, 0, 2, 6};
    tiff_layout cmyk{5, 5, 8, 4, 5, {}, false, 1, 0, 5};
    return {{"tiff-bilevel-packbits", tiff(bilevel)},
            {"tiff-grey4-lzw", tiff(grey4)},
            {"tiff-grey16-deflate-orientation-3", tiff(grey16)},
            {"tiff-palette", tiff(palette)},
            {"tiff-rgba-tiles-deflate", tiff(rgba_tiles)},
            {"tiff-rgb-planes-lzw-orientation-6", tiff(planes)},
            {"tiff-cmyk", tiff(cmyk)}};
}
