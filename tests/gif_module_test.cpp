// SPDX-License-Identifier: MIT
// The GIF module's decoder on GIF files that giflib's encoder makes, and on hand-made bytes
// that it cannot make: the first frame on the logical screen, its colour tables,
// transparency and interlacing; cut, corrupt and hostile files.
#include "gif_encoding.h"
#include "module_decoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using tollax::codec::background_colour;

const pixel red{255, 0, 0};
const pixel green{0, 255, 0};
const pixel blue{0, 0, 255};
const pixel tan{200, 100, 50};
const std::vector<pixel> palette{red, green, blue, tan};

const pixel black{0, 0, 0};
const pixel white{255, 255, 255};
const pixel grey{128, 128, 128};
const pixel yellow{255, 255, 0};
const std::vector<pixel> other_palette{black, white, grey, yellow};

// The indices of a 3x2 frame, and its pixels in each palette.
const std::vector<std::uint8_t> indices{0, 1, 2, 3, 2, 1};
const std::vector<pixel> in_palette{red, green, blue, tan, blue, green};
const std::vector<pixel> in_other_palette{black, white, grey, yellow, grey, white};

const background_colour page{10, 20, 30};
const pixel page_pixel{10, 20, 30};

gif_frame frame_3x2(int left = 0, int top = 0) {
    gif_frame frame;
    frame.left = left;
    frame.top = top;
    frame.width = 3;
    frame.height = 2;
    frame.indices = indices;
    return frame;
}

gif_description screen_3x2(bool gif89 = true) {
    gif_description gif;
    gif.gif89 = gif89;
    gif.screen_width = 3;
    gif.screen_height = 2;
    gif.global_colours = palette;
    gif.frames = {frame_3x2()};
    return gif;
}

struct gif_case {
    const char* name;
    gif_description gif;
    background_colour background;
    test_image expected;
};

std::vector<gif_case> gif_cases() {
    std::vector<gif_case> cases;
    cases.push_back({"gif87a_global_table", screen_3x2(false), page, {3, 2, 255, in_palette}});
    cases.push_back({"gif89a_global_table", screen_3x2(true), page, {3, 2, 255, in_palette}});

    gif_description local = screen_3x2();
    local.frames[0].local_colours = other_palette;
    cases.push_back({"local_table_over_global", local, page, {3, 2, 255, in_other_palette}});
    local.global_colours.clear();
    cases.push_back({"local_table_only", local, page, {3, 2, 255, in_other_palette}});

    gif_description transparent = screen_3x2();
    transparent.frames[0].transparent_index = 1;
    transparent.frames[0].comment = "a comment of " + std::string(300, 'x') + " bytes";
    cases.push_back({"transparent_index_over_the_background",
                     transparent,
                     page,
                     {3, 2, 255, {red, page_pixel, blue, tan, blue, page_pixel}}});
    cases.push_back({"transparent_index_over_white_by_default",
                     transparent,
                     {},
                     {3, 2, 255, {red, white, blue, tan, blue, white}}});

    gif_description inside = screen_3x2();
    inside.screen_width = 5;
    inside.screen_height = 4;
    inside.frames = {frame_3x2(1, 1)};
    const pixel p = page_pixel;
    cases.push_back({"frame_inside_a_larger_screen",
                     inside,
                     page,
                     {5, 4, 255, {p, p,   p,    p,     p, p, red, green, blue, p,
                                  p, tan, blue, green, p, p, p,   p,     p,    p}}});

    // A first frame reaching past the screen grows the image to hold it, at its offset.
    gif_description overflowing = screen_3x2();
    overflowing.frames = {frame_3x2(1, 1)};
    cases.push_back({"frame_past_the_screen_edge_grows_the_image",
                     overflowing,
                     page,
                     {4, 3, 255, {p, p, p, p, p, red, green, blue, p, tan, blue, green}}});
    gif_description larger = screen_3x2();
    larger.screen_width = 2;
    larger.screen_height = 1;
    larger.frames = {frame_3x2(0, 1)};
    cases.push_back({"frame_larger_than_the_screen",
                     larger,
                     page,
                     {3, 3, 255, {p, p, p, red, green, blue, tan, blue, green}}});
    larger.screen_width = 0;
    larger.screen_height = 0;
    larger.frames = {frame_3x2()};
    cases.push_back({"screen_of_zero_size", larger, page, {3, 2, 255, in_palette}});
    // A screen of 32 x 32 whose first frame is 16 x 16 at 24,24 gives an image of 40 x 40.
    gif_description corner = screen_3x2();
    corner.screen_width = 32;
    corner.screen_height = 32;
    gif_frame square;
    square.left = 24;
    square.top = 24;
    square.width = 16;
    square.height = 16;
    square.indices.assign(16 * 16, 1);
    corner.frames = {square};
    test_image grown{40, 40, 255, std::vector<pixel>(40 * 40, p)};
    for (int y = 24; y < 40; ++y)
        std::fill_n(grown.pixels.begin() + 40 * y + 24, 16, green);
    cases.push_back({"frame_at_the_corner_of_a_larger_screen", corner, page, grown});

    gif_description animation = screen_3x2();
    gif_frame second = frame_3x2();
    second.indices = {3, 3, 3, 3, 3, 3};
    second.transparent_index = 0;
    second.local_colours = other_palette;
    animation.frames.push_back(second);
    animation.frames.push_back(frame_3x2(1, 1));
    cases.push_back({"animation_first_frame", animation, page, {3, 2, 255, in_palette}});
    return cases;
}

TEST(GifModule, DecodesTheFirstFrameOnTheScreen) {
    for (const gif_case& c : gif_cases()) {
        SCOPED_TRACE(c.name);
        const test_image image = decode_with_module(encode_gif(c.gif), c.background);
        EXPECT_EQ(image.width, c.expected.width);
        EXPECT_EQ(image.height, c.expected.height);
        EXPECT_EQ(image.maxval, 255u);
        EXPECT_EQ(image.pixels, c.expected.pixels);
    }
}

// Heights around the passes' steps, so that each pass has rows, or none, or a last row alone.
TEST(GifModule, PutsInterlacedRowsInPlace) {
    for (int height : {1, 2, 3, 4, 5, 8, 9, 11, 17}) {
        SCOPED_TRACE(height);
        gif_description gif;
        gif.screen_width = 2;
        gif.screen_height = height;
        test_image expected{2, height, 255, {}};
        gif_frame frame;
        frame.width = 2;
        frame.height = height;
        frame.interlaced = true;
        for (int y = 0; y < height; ++y) {
            const pixel colour{pixval(10 * y), pixval(255 - 10 * y), pixval(y)};
            gif.global_colours.push_back(colour);
            frame.indices.insert(frame.indices.end(), 2, std::uint8_t(y));
            expected.pixels.insert(expected.pixels.end(), 2, colour);
        }
        gif.frames = {frame};
        EXPECT_EQ(decode_with_module(encode_gif(gif)).pixels, expected.pixels);
    }
}

// A 1x1 GIF whose pixel is index 3 of a global table of two colours; giflib's encoder cannot
// write an index beyond its table, nor a frame of no width, so the bytes are made by hand:
// LZW codes of 3 bits, clear (4), 3, end (5).
std::string index_beyond_table(bool with_global_table, char frame_width = 1) {
    std::string bytes = std::string("GIF89a\x01\x00\x01\x00", 10);
    bytes += with_global_table ? std::string("\x80\x00\x00\x0a\x14\x1e\x28\x32\x3c", 9)
                               : std::string("\x00\x00\x00", 3);
    bytes +=
        std::string("\x2c\x00\x00\x00\x00", 5) + frame_width + std::string("\x00\x01\x00\x00", 4);
    bytes += std::string("\x02\x02\x5c\x01\x00\x3b", 6);
    return bytes;
}

TEST(GifModule, ShowsAnIndexBeyondTheTableAsBlack) {
    const test_image image = decode_with_module(index_beyond_table(true));
    EXPECT_EQ(image.pixels, std::vector<pixel>{black});
}

TEST(GifModule, ShowsAFrameOfNoWidthAsTheBackground) {
    const test_image image = decode_with_module(index_beyond_table(true, 0), page);
    EXPECT_EQ(image.pixels, std::vector<pixel>{page_pixel});
}

TEST(GifModule, RefusesBadFilesWithTheirFault) {
    struct fault {
        const char* name;
        std::string bytes;
        std::string message; // without the offset, which the library adds
        std::optional<std::uint64_t> offset;
    };
    const std::string screen = std::string("\x01\x00\x01\x00\x00\x00\x00", 7);
    const std::vector<fault> faults{
        {"not_a_gif", "GIX89a" + screen, "not a GIF image: expected the signature GIF", 0},
        {"no_image", "GIF89a" + screen + ";",
         "the GIF ends without an image: expected an image descriptor", 13},
        {"no_colour_table", index_beyond_table(false),
         "the GIF's first image has no colour table: expected one of its own or a global one",
         std::nullopt},
        {"empty", "", "the GIF data ends early", 0},
        {"no_screen", "GIF89a", "the GIF data ends early", 6},
    };
    for (const fault& f : faults) {
        SCOPED_TRACE(f.name);
        try {
            decode_with_module(f.bytes);
            ADD_FAILURE() << "decoded";
        } catch (const tollax::input_error& e) {
            EXPECT_EQ(std::string(e.what()), f.message);
            EXPECT_EQ(e.offset(), f.offset);
        }
    }
}

// A file with a bit of everything in its first frame: a local table, transparency,
// interlacing.
std::string rich_gif() {
    gif_description gif = screen_3x2();
    gif.screen_height = 9;
    gif_frame& frame = gif.frames[0];
    frame.height = 9;
    frame.interlaced = true;
    frame.local_colours = other_palette;
    frame.transparent_index = 2;
    frame.indices.clear();
    for (int k = 0; k < 27; ++k) {
        frame.indices.push_back(std::uint8_t(k * 7 % 4));
    }
    return encode_gif(gif);
}

// Without its trailer the image is complete; cut anywhere before, it is refused.
TEST(GifModule, RefusesAFileCutBeforeTheEndOfItsFirstFrame) {
    const std::string whole = rich_gif();
    const test_image complete = decode_with_module(whole, page);
    EXPECT_EQ(decode_with_module(whole.substr(0, whole.size() - 1), page).pixels, complete.pixels);
    for (std::size_t length = 0; length + 1 < whole.size(); ++length) {
        SCOPED_TRACE(length);
        EXPECT_THROW(decode_with_module(whole.substr(0, length), page), tollax::input_error);
    }
}

TEST(GifModule, ReadsNoFurtherThanTheFirstFrame) {
    gif_description animation = screen_3x2();
    animation.frames.push_back(frame_3x2());
    const std::string whole = encode_gif(animation);
    // The image descriptor of each frame: at (0, 0), 3x2, no table of its own; the second's
    // is the last.
    const std::string descriptor("\x2c\0\0\0\0\x03\0\x02\0\0", 10);
    const std::size_t second = whole.rfind(descriptor);
    ASSERT_NE(second, std::string::npos);
    ASSERT_LT(whole.find(descriptor), second);
    for (std::size_t length = second; length < whole.size(); ++length) {
        SCOPED_TRACE(length);
        EXPECT_EQ(decode_with_module(whole.substr(0, length)).pixels, in_palette);
    }
}

// Every byte changed in turn: each file decodes, with every sample written and within the
// maxval, or is refused as bad input.
TEST(GifModule, SurvivesCorruptBytes) {
    const std::string whole = rich_gif();
    for (std::size_t at = 0; at < whole.size(); ++at) {
        for (unsigned char change : {0x01, 0x80, 0xff}) {
            SCOPED_TRACE(testing::Message() << "byte " << at << " ^ " << int(change));
            std::string corrupt = whole;
            corrupt[at] = char(corrupt[at] ^ char(change));
            refused_or_decoded_safely(corrupt, page);
        }
    }
}

// A GIF of N bytes fills at most N * 32768 pixels (codes of one bit, each of up to 4096
// pixels). A complete file of a one-pixel frame on a screen of exactly that many pixels is
// read, background and all; a screen of one row more is refused at its header, before a
// pixel is decoded, whatever the file's frame or its end.
TEST(GifModule, RefusesAnImageLargerThanItsBytesCanFill) {
    gif_description gif;
    gif.global_colours = palette;
    gif_frame dot;
    dot.left = 5;
    dot.width = 1;
    dot.height = 1;
    dot.indices = {1};
    gif.frames = {dot};
    gif.screen_width = 32768;
    gif.screen_height = 1;
    const std::size_t size = encode_gif(gif).size(); // the screen's height takes two bytes
    gif.screen_height = int(size);
    const std::string largest = encode_gif(gif);
    ASSERT_EQ(largest.size(), size);
    const test_image read = decode_with_module(largest, page);
    ASSERT_EQ(read.pixels.size(), 32768 * size);
    EXPECT_EQ(read.pixels[4], page_pixel);
    EXPECT_EQ(read.pixels[5], green);
    EXPECT_EQ(read.pixels.back(), page_pixel);

    gif.screen_height = int(size) + 1;
    try {
        decode_with_module(encode_gif(gif), page);
        ADD_FAILURE() << "decoded";
    } catch (const tollax::input_error& e) {
        EXPECT_EQ(std::string(e.what()), "the GIF's screen of 32768 x " + std::to_string(size + 1) +
                                             " pixels is more than its " + std::to_string(size) +
                                             " bytes can fill: expected at most " +
                                             std::to_string(32768 * size) + " pixels");
        EXPECT_EQ(e.offset(), 6u);
    }
}

// A few bytes whose first frame grows a screen of 1 x 1 to 16383 x 16383, by its size or by
// its offset, and end in its first row: refused at the frame's descriptor.
TEST(GifModule, RefusesABombAtItsHeader) {
    const std::string screen = std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13) +
                               std::string("\x00\x00\x00\xff\xff\xff", 6);
    const std::string row = std::string("\x02\x02\x5c\x01", 4);
    for (const std::string& descriptor :
         {std::string("\x2c\x00\x00\x00\x00\xff\x3f\xff\x3f\x00", 10),
          std::string("\x2c\xfe\x3f\xfe\x3f\x01\x00\x01\x00\x00", 10)}) {
        try {
            decode_with_module(screen + descriptor + row);
            ADD_FAILURE() << "decoded";
        } catch (const tollax::input_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "the GIF's screen, grown to hold its first image, of 16383 x 16383 pixels "
                      "is more than its 33 bytes can fill: expected at most 1081344 pixels");
            EXPECT_EQ(e.offset(), 19u);
        }
    }
}

} // namespace
