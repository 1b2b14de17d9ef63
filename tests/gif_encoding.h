// SPDX-License-Identifier: MIT
// GIF files made by giflib's encoder in memory, for the GIF module's tests and the fuzzer's
// seeds.
#ifndef ILEAFCONV_TESTS_GIF_ENCODING_H
#define ILEAFCONV_TESTS_GIF_ENCODING_H

#include <tollax/tollax.h>

#include <cstdint>
#include <string>
#include <vector>

// One frame: its rectangle on the logical screen and its colour indices, row after row from
// the top (the encoder stores an interlaced frame's rows in the four passes' order).
struct gif_frame {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> indices;
    // The frame's own colour table; none when empty.
    std::vector<pixel> local_colours;
    bool interlaced = false;
    // Written in a Graphics Control Extension before the frame when it is not -1.
    int transparent_index = -1;
    // Written in a Comment Extension before the frame when it is not empty.
    std::string comment;
};

struct gif_description {
    bool gif89 = true;
    int screen_width = 0;
    int screen_height = 0;
    // The global colour table; none when empty.
    std::vector<pixel> global_colours;
    std::vector<gif_frame> frames;
};

// The GIF file. A colour table is padded with black to the next power of two, as GIF stores
// them. An animation (more than one frame) starts with the Netscape application extension
// that makes it loop, as animation encoders write it. Throws std::runtime_error with giflib's words
// when giflib refuses the description.
std::string encode_gif(const gif_description& gif);

#endif
