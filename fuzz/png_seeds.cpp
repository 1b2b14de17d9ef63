// SPDX-License-Identifier: MIT
// PNG seeds: every colour type at its bit depths, transparency, interlacing, an APNG, and
// files cut short, corrupt or claiming a huge image.
#include "format_seeds.h"
#include "png_encoding.h"

#include <random>

namespace {

// Builds PNG files in memory: first a sweep over colour types, depths and interlacing, then
// variants with transparency, then files spliced or damaged from one encoded RGB image. The
// samples come from a seeded generator, so a run repeats the same pictures. The channel count here
// sets how many samples a pixel takes.
int channels_of(int colour_type) {
    return colour_type == 2 ? 3 : colour_type == 4 ? 2 : colour_type == 6 ? 4 : 1;
}

png_image random_png(int colour_type, int bit_depth, bool interlaced, unsigned seed) {
    png_image png{7, 5, colour_type, bit_depth, interlaced, {}, {}, {}, {}};
    std::mt19937 random(seed);
    const unsigned levels = colour_type == 3 ? 4u : 1u << bit_depth;
    for (int i = 0; i < png.width * png.height * channels_of(colour_type); ++i)
        png.samples.push_back(std::uint16_t(random() % levels));
    if (colour_type == 3) {
        png.palette = {{10, 20, 30}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
        if (bit_depth == 1) png.palette.resize(2);
    }
    return png;
}

} // namespace

std::vector<seed> png_seeds() {
    std::vector<seed> seeds;
    const std::pair<int, std::vector<int>> depths[] = {
        {0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}}};
    // The sweep uses seeds 1 to 30 (15 type and depth pairs, twice), clear of the 100 to 103
    // below.
    unsigned n = 0;
    for (const auto& [colour_type, bit_depths] : depths)
        for (int bit_depth : bit_depths)
            for (bool interlaced : {false, true})
                seeds.push_back({"png-type" + std::to_string(colour_type) + "-" +
                                     std::to_string(bit_depth) + (interlaced ? "-adam7" : ""),
                                 encode_png(random_png(colour_type, bit_depth, interlaced, ++n))});

    png_image palette_alpha = random_png(3, 8, false, 100);
    // Three alphas for four colours: PNG treats the entry left out, index 3, as opaque.
    palette_alpha.palette_alpha = {0, 128, 255};
    seeds.push_back({"png-palette-trns", encode_png(palette_alpha)});
    png_image grey_trns = random_png(0, 4, false, 101);
    grey_trns.transparent = std::array<std::uint16_t, 3>{3, 0, 0};
    seeds.push_back({"png-grey-trns", encode_png(grey_trns)});
    png_image rgb_trns = random_png(2, 16, false, 102);
    rgb_trns.transparent = std::array<std::uint16_t, 3>{1, 2, 3};
    seeds.push_back({"png-rgb16-trns", encode_png(rgb_trns)});

    const std::string rgb = encode_png(random_png(2, 8, false, 103));
    const std::vector<std::string> chunks = png_chunks(rgb);
    const std::string signature(png_signature);
    // The explicit length 8 keeps the zero bytes, which would otherwise end the string; the fields
    // read 1 frame, 0 plays (endless).
    seeds.push_back(
        {"png-apng", signature + chunks[0] + png_chunk("acTL", std::string("\0\0\0\1\0\0\0\0", 8)) +
                         png_chunk("fcTL", std::string(26, '\0')) + chunks[1] + chunks[2]});
    // The last 20 bytes are the 12 of IEND, the 4 of the IDAT checksum and 4 of its data.
    seeds.push_back({"png-cut-in-idat", rgb.substr(0, rgb.size() - 20)});
    // 20 bytes are the signature (8), the chunk's length and type (8) and the width (4), so the
    // height is missing.
    seeds.push_back({"png-cut-in-ihdr", rgb.substr(0, 20)});
    std::string corrupt = rgb;
    // One bit flips and the chunk's CRC is not recomputed, so it no longer matches.
    corrupt[corrupt.size() / 2] = char(corrupt[corrupt.size() / 2] ^ 0x40);
    seeds.push_back({"png-corrupt-idat", corrupt});
    // Width and height are each 0x00100000, 1048576 pixels, over the image data of a 7 by 5
    // picture.
    seeds.push_back({"png-huge-ihdr",
                     signature +
                         png_chunk("IHDR", std::string("\0\x10\0\0\0\x10\0\0\x08\2\0\0\0", 13)) +
                         chunks[1] + chunks[2]});
    return seeds;
}
