// SPDX-License-Identifier: MIT
// Writes a few tiny seed files for each format that a format module reads (GIF and WebP so
// far) into the directory named on the command line, beside the PNM seeds of
// fuzz/make-corpus: valid images that the tests' encoders of each format make, whose features
// the decoders branch on.
//
// usage: make-format-seeds DIRECTORY
//
// A format adds its seeds as a function in the table `formats`, with its encoder from tests/.
#include "gif_encoding.h"
#include "webp_encoding.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct seed {
    std::string name;
    std::string bytes;
};

std::vector<seed> gif_seeds() {
    const std::vector<pixel> palette{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {200, 100, 50}};
    gif_frame frame;
    frame.width = 4;
    frame.height = 3;
    frame.indices = {0, 1, 2, 3, 3, 2, 1, 0, 0, 0, 1, 1};
    gif_description still{false, 4, 3, palette, {frame}};

    gif_description rich{true, 6, 5, palette, {}};
    gif_frame local = frame;
    local.left = 1;
    local.top = 2;
    local.local_colours = {{0, 0, 0}, {255, 255, 255}};
    local.indices = {0, 1, 0, 1, 1, 0, 1, 0, 0, 0, 1, 1};
    local.interlaced = true;
    local.transparent_index = 1;
    rich.frames = {local, frame};
    return {{"gif87a-global", encode_gif(still)},
            {"gif89a-local-interlaced-animated", encode_gif(rich)}};
}

rgba_image seed_image(int width, int height, bool with_alpha) {
    rgba_image image{width, height, {}};
    for (int k = 0; k < width * height; ++k) {
        image.rgba.insert(image.rgba.end(),
                          {std::uint8_t(k * 37), std::uint8_t(k * 11), std::uint8_t(255 - k * 5),
                           std::uint8_t(with_alpha ? k * 29 : 255)});
    }
    return image;
}

std::vector<seed> webp_seeds() {
    rgba_image background = seed_image(6, 4, false);
    rgba_image block{6, 4, std::vector<std::uint8_t>(6 * 4 * 4, 0)};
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

using seed_maker = std::vector<seed> (*)();
const seed_maker formats[] = {gif_seeds, webp_seeds};

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-format-seeds DIRECTORY\n");
        return 2;
    }
    const std::string directory = argv[1];
    int count = 0;
    for (seed_maker make : formats) {
        for (const seed& s : make()) {
            const std::string path = directory + "/" + s.name;
            std::ofstream out(path, std::ios::binary);
            if (!out.write(s.bytes.data(), std::streamsize(s.bytes.size())) || !out.flush()) {
                std::fprintf(stderr, "make-format-seeds: %s: cannot write the file\n",
                             path.c_str());
                return 1;
            }
            ++count;
        }
    }
    std::printf("make-format-seeds: %d seeds in %s\n", count, directory.c_str());
    return 0;
}
