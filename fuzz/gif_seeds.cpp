// SPDX-License-Identifier: MIT
// GIF seeds: GIF87a with a global palette, and an interlaced, transparent GIF89a animation
// whose first frame has a local palette and lies inside the screen.
#include "format_seeds.h"
#include "gif_encoding.h"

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
