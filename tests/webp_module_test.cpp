// SPDX-License-Identifier: MIT
// The WebP module's decoder on files that libwebp's encoders make: lossless exactly, lossy
// within a tolerance, alpha over the background, an animation's first frame on its canvas;
// cut, corrupt and hostile files.
#include "module_decoding.h"
#include "reserved_pixels.h"
#include "webp_encoding.h"

#include <gtest/gtest.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using tollax::codec::background_colour;

const background_colour page{10, 20, 30};
const pixel page_pixel{10, 20, 30};
const pixel white{255, 255, 255};

// A w x h image of many colours; opaque, or with alphas 0 to 255 in turn.
rgba_image pattern(int width, int height, bool with_alpha) {
    rgba_image image{width, height, {}};
    const std::uint8_t alphas[] = {0, 1, 64, 128, 200, 254, 255};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int k = y * width + x;
            image.rgba.push_back(std::uint8_t((x * 37 + y * 11) % 256));
            image.rgba.push_back(std::uint8_t((x * 13 + y * 71 + 5) % 256));
            image.rgba.push_back(std::uint8_t((x * y * 5 + 3) % 256));
            image.rgba.push_back(with_alpha ? alphas[k % 7] : 255);
        }
    }
    return image;
}

// A smooth picture, as lossy coding is meant for.
rgba_image gradient(int width, int height) {
    rgba_image image{width, height, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.rgba.push_back(std::uint8_t(x * 255 / (width - 1)));
            image.rgba.push_back(std::uint8_t(y * 255 / (height - 1)));
            image.rgba.push_back(std::uint8_t(128));
            image.rgba.push_back(255);
        }
    }
    return image;
}

std::vector<pixel> opaque_pixels(const rgba_image& image) {
    std::vector<pixel> pixels;
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
        pixels.push_back({image.rgba[i], image.rgba[i + 1], image.rgba[i + 2]});
    }
    return pixels;
}

TEST(WebpModule, DecodesLosslessImagesExactly) {
    for (const auto& [width, height] :
         std::vector<std::pair<int, int>>{{1, 1}, {3, 2}, {17, 5}, {64, 3}, {5, 40}}) {
        SCOPED_TRACE(testing::Message() << width << "x" << height);
        const rgba_image image = pattern(width, height, false);
        for (const std::string& encoded :
             {encode_webp_lossless_rgb(image), encode_webp_lossless_rgba(image)}) {
            const test_image decoded = decode_with_module(encoded, page);
            EXPECT_EQ(decoded.width, width);
            EXPECT_EQ(decoded.height, height);
            EXPECT_EQ(decoded.maxval, 255u);
            EXPECT_EQ(decoded.pixels, opaque_pixels(image));
        }
    }
}

// Samples s with alpha a over a backdrop b: (s * a + b * (255 - a) + 127) / 255, worked out
// by hand.
TEST(WebpModule, CompositesAlphaOverTheBackground) {
    const rgba_image image{3, 1, {200, 100, 50, 0, 200, 100, 50, 255, 100, 0, 255, 128}};
    const std::string encoded = encode_webp_lossless_rgba(image);
    EXPECT_EQ(decode_with_module(encoded, page).pixels,
              (std::vector<pixel>{page_pixel, {200, 100, 50}, {55, 10, 143}}));
    EXPECT_EQ(decode_with_module(encoded).pixels,
              (std::vector<pixel>{white, {200, 100, 50}, {177, 127, 255}}));
}

// A lossy image's colours are near the original's; its alpha is kept exactly, so that a
// transparent pixel is the background itself.
TEST(WebpModule, DecodesLossyImagesWithinATolerance) {
    rgba_image image = gradient(48, 32);
    const test_image opaque = decode_with_module(encode_webp_lossy_rgb(image, 90), page);
    ASSERT_EQ(opaque.pixels.size(), 48u * 32u);
    const std::vector<pixel> original = opaque_pixels(image);
    for (std::size_t i = 0; i < original.size(); ++i) {
        const pixel& o = original[i];
        const pixel& d = opaque.pixels[i];
        EXPECT_LE(std::abs(int(o.r) - int(d.r)), 12) << i;
        EXPECT_LE(std::abs(int(o.g) - int(d.g)), 12) << i;
        EXPECT_LE(std::abs(int(o.b) - int(d.b)), 12) << i;
    }

    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
        image.rgba[i + 3] = (i / 4) % 3 == 0 ? 0 : 255;
    }
    const test_image with_alpha = decode_with_module(encode_webp_lossy_rgba(image, 90), page);
    for (std::size_t i = 0; i < original.size(); ++i) {
        if (i % 3 == 0) {
            EXPECT_EQ(with_alpha.pixels[i], page_pixel) << i;
        } else {
            EXPECT_LE(std::abs(int(original[i].g) - int(with_alpha.pixels[i].g)), 12) << i;
        }
    }
}

// An 8x6 canvas whose first frame is a 3x2 block at (2, 2) on a transparent canvas, the
// second an opaque canvas of another colour.
std::string animation() {
    rgba_image first{8, 6, std::vector<std::uint8_t>(8 * 6 * 4, 0)};
    for (int y = 2; y < 4; ++y) {
        for (int x = 2; x < 5; ++x) {
            std::uint8_t* p = &first.rgba[std::size_t((y * 8 + x) * 4)];
            p[0] = std::uint8_t(40 * x);
            p[1] = std::uint8_t(40 * y);
            p[2] = 7;
            p[3] = x == 4 ? 128 : 255;
        }
    }
    rgba_image second{8, 6, {}};
    for (int k = 0; k < 8 * 6; ++k) {
        second.rgba.insert(second.rgba.end(), {1, 2, 3, 255});
    }
    return encode_webp_animation({first, second});
}

struct first_frame {
    int x_offset, y_offset, width, height, frames;
    std::size_t end; // the byte offset after its data
};

first_frame first_frame_of(const std::string& encoded) {
    const WebPData data{reinterpret_cast<const std::uint8_t*>(encoded.data()), encoded.size()};
    const std::unique_ptr<WebPDemuxer, decltype(&WebPDemuxDelete)> demuxer(WebPDemux(&data),
                                                                           WebPDemuxDelete);
    WebPIterator frame;
    if (!demuxer || !WebPDemuxGetFrame(demuxer.get(), 1, &frame)) {
        throw std::runtime_error("libwebp's demuxer cannot read the test's own file");
    }
    const first_frame found{
        frame.x_offset,   frame.y_offset,
        frame.width,      frame.height,
        frame.num_frames, std::size_t(frame.fragment.bytes + frame.fragment.size - data.bytes)};
    WebPDemuxReleaseIterator(&frame);
    return found;
}

TEST(WebpModule, ShowsTheFirstFrameOfAnAnimationOnItsCanvas) {
    const std::string encoded = animation();
    const first_frame frame = first_frame_of(encoded);
    // The encoder stored the frame as a rectangle within the canvas, at offsets it rounds
    // down to even numbers.
    ASSERT_EQ(frame.frames, 2);
    ASSERT_GT(frame.x_offset + frame.y_offset, 0);
    ASSERT_LT(frame.width * frame.height, 8 * 6);

    const test_image image = decode_with_module(encoded, page);
    ASSERT_EQ(image.width, 8);
    ASSERT_EQ(image.height, 6);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            const bool block = y >= 2 && y < 4 && x >= 2 && x < 5;
            const pixel expected = !block   ? page_pixel
                                   : x == 4 ? pixel{(160 * 128 + 10 * 127 + 127) / 255,
                                                    pixval((40 * y * 128 + 20 * 127 + 127) / 255),
                                                    (7 * 128 + 30 * 127 + 127) / 255}
                                            : pixel{pixval(40 * x), pixval(40 * y), 7};
            EXPECT_EQ(image.at(x, y), expected);
        }
    }
}

std::vector<std::pair<const char*, std::string>> still_images() {
    return {{"lossless_rgba", encode_webp_lossless_rgba(pattern(9, 7, true))},
            {"lossless_rgb", encode_webp_lossless_rgb(pattern(9, 7, false))},
            {"lossy_rgb", encode_webp_lossy_rgb(gradient(20, 18), 75)},
            {"lossy_rgba", encode_webp_lossy_rgba(pattern(20, 18, true), 75)}};
}

TEST(WebpModule, RefusesAFileCutShort) {
    for (const auto& [name, whole] : still_images()) {
        SCOPED_TRACE(name);
        for (std::size_t length = 0; length < whole.size(); ++length) {
            SCOPED_TRACE(length);
            EXPECT_THROW(decode_with_module(whole.substr(0, length), page), tollax::input_error);
        }
    }
}

// Cut before the end of its first frame, an animation is refused; cut after, its first frame
// is all there is to see.
TEST(WebpModule, NeedsAnAnimationOnlyUpToTheEndOfItsFirstFrame) {
    const std::string whole = animation();
    const std::size_t end = first_frame_of(whole).end;
    ASSERT_LT(end, whole.size());
    const test_image complete = decode_with_module(whole, page);
    for (std::size_t length = 0; length < whole.size(); ++length) {
        SCOPED_TRACE(length);
        if (length < end) {
            EXPECT_THROW(decode_with_module(whole.substr(0, length), page), tollax::input_error);
        } else {
            EXPECT_EQ(decode_with_module(whole.substr(0, length), page).pixels, complete.pixels);
        }
    }
}

// Every byte changed in turn: each file decodes, with every sample written and within the
// maxval, or is refused as bad input.
TEST(WebpModule, SurvivesCorruptBytes) {
    std::vector<std::pair<const char*, std::string>> files = still_images();
    files.emplace_back("animation", animation());
    for (const auto& [name, whole] : files) {
        for (std::size_t at = 0; at < whole.size(); ++at) {
            for (unsigned char change : {0x01, 0x80, 0xff}) {
                SCOPED_TRACE(testing::Message() << name << " byte " << at << " ^ " << int(change));
                std::string corrupt = whole;
                corrupt[at] = char(corrupt[at] ^ char(change));
                refused_or_decoded_safely(corrupt, page);
            }
        }
    }
}

TEST(WebpModule, RefusesBadFilesWithTheirFault) {
    const std::string lossless = encode_webp_lossless_rgb(pattern(4, 4, false));
    // Every bit set in the first byte after the VP8L header, at byte offset 25 (the frame's
    // chunk, "VP8L", starts at byte offset 12).
    std::string corrupt_bitstream = lossless;
    corrupt_bitstream[25] = char(0xff);
    struct fault {
        const char* name;
        std::string bytes;
        std::string message; // without the offset, which the library adds
        std::uint64_t offset;
    };
    const std::vector<fault> faults{
        {"empty", "", "the WebP data ends early: expected a WebP header", 0},
        {"header_cut", lossless.substr(0, 20), "the WebP data ends early: expected a WebP header",
         20},
        {"data_cut", lossless.substr(0, lossless.size() - 2),
         "the WebP data ends early: expected the whole of the first frame", lossless.size() - 2},
        {"not_webp", "RIFF\x10\0\0\0WEBPVP8Z" + std::string(8, '\0'),
         "bad WebP data (libwebp: bitstream error): expected a WebP header", 0},
        {"bitstream_corrupt", corrupt_bitstream,
         "bad WebP data (libwebp: bitstream error): expected the first frame's image data", 12},
    };
    for (const fault& f : faults) {
        SCOPED_TRACE(f.name);
        try {
            decode_with_module(f.bytes, page);
            ADD_FAILURE() << "decoded";
        } catch (const tollax::input_error& e) {
            EXPECT_EQ(std::string(e.what()), f.message);
            EXPECT_EQ(e.offset(), f.offset);
        }
    }
}

// A small file with its image's size in the bitstream header raised to 16383x16383: the
// header costs nothing, and decoding stops at the end of the data having written a few rows
// at most.
void expect_refused_cheaply(const std::string& bomb) {
    expect_bomb_refused_cheaply(bomb, std::size_t(16) << 20, std::size_t(256) << 20);
}

TEST(WebpModule, RefusesALosslessBombCheaply) {
    // After "RIFF" size "WEBP" "VP8L" size, the signature 0x2f and 14 bits of width - 1 and
    // 14 of height - 1, least significant first.
    std::string bomb = encode_webp_lossless_rgb(pattern(16, 16, false));
    ASSERT_EQ(bomb.substr(12, 4), "VP8L");
    const std::uint32_t size_bits = 16382u | (16382u << 14);
    const std::uint32_t kept = std::uint8_t(bomb[24]) & 0xf0; // the alpha and version bits
    bomb[21] = char(size_bits & 0xff);
    bomb[22] = char((size_bits >> 8) & 0xff);
    bomb[23] = char((size_bits >> 16) & 0xff);
    bomb[24] = char(((size_bits >> 24) & 0x0f) | kept);
    expect_refused_cheaply(bomb);
}

TEST(WebpModule, RefusesALossyBombCheaply) {
    // After "RIFF" size "WEBP" "VP8 " size, a frame tag of 3 bytes, the start code 9d 01 2a,
    // then the width and the height, 14 bits each in 2 bytes, least significant first.
    std::string bomb = encode_webp_lossy_rgb(gradient(32, 32), 50);
    ASSERT_EQ(bomb.substr(12, 4), "VP8 ");
    ASSERT_EQ(bomb.substr(23, 3), "\x9d\x01\x2a");
    for (std::size_t at : {26u, 28u}) {
        bomb[at] = char(0xff);
        bomb[at + 1] = char(0x3f);
    }
    expect_refused_cheaply(bomb);
}

} // namespace
