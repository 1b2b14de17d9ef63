// SPDX-License-Identifier: MIT
// libFuzzer target: the raster encoder fed images made of the input, its raster read back by
// the library's raster decoder.
//
// The input's first 10 bytes choose the encoding: byte 0 the channels (bits 0-1: 1 to 4), the
// samples' bits (bit 2: 8 or 16), a tollax::image in place of pixel rows (bit 3), how many
// levels the samples take (bits 4-5: 2, 4, 16 or all, so that images of few colours are
// common) and a reduction (bits 6-7 both set, and bit 4 of byte 4: one input in eight, as a
// reduction takes long); bytes 1-2 the width (0 to 255), byte 3 the height (0 to 31), byte 4
// the bytes beyond a row in its stride (bits 0-2) and the reduction's dithering (bit 3), byte 5
// the reduction's colours (2 to 256), bytes 6-8 the background, byte 9 the image's maxval at 16
// bits (a tollax::image only: 1 to 65535 by its high byte and the low bits set). The rest are
// the samples, repeated as far as the image needs.
//
// Beyond the sanitizers' own findings, the target aborts when the encoder throws, when the
// decoder refuses its raster or finds it of another size, when a raster's depth is not the
// census's (1 bit for up to 2 colours, 8 for up to 256, else 24; with a reduction at most 8 and
// its colours at most the reduction's), or when an image without a reduction does not decode
// to its pixels: each pixel's colour, composited over the background and scaled to 8 bits, is
// its 24-bit samples or its palette colour, and at 1 bit the pixels of each bit share one colour.
#include "codec_module.h"
#include "fuzz_checks.h"

#include <tollax/tollax.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using fuzz_checks::require;

struct encoding {
    int channels;
    int bits;
    std::optional<tollax::colour_reduction> reduction;
    bool as_image;
    pixval levels; // the samples' values, spread over 0 to maxval; 0 for all
    int width;
    int height;
    std::size_t extra_stride;
    tollax::background_colour background;
    pixval image_maxval;
};

constexpr std::size_t options_size = 10;

encoding encoding_of(const std::uint8_t* data) {
    static constexpr pixval levels[] = {2, 4, 16, 0};
    encoding e{};
    e.channels = (data[0] & 3) + 1;
    e.bits = data[0] & 4 ? 16 : 8;
    e.as_image = (data[0] & 8) != 0;
    e.levels = levels[data[0] >> 4 & 3];
    if ((data[0] & 0xC0) == 0xC0 && (data[4] & 16) != 0)
        e.reduction = tollax::colour_reduction{2 + data[5] % 255, (data[4] & 8) != 0};
    e.width = (data[1] << 8 | data[2]) % 256;
    e.height = data[3] % 32;
    e.extra_stride = data[4] & 7;
    e.background = {data[6], data[7], data[8]};
    e.image_maxval = e.bits == 8 ? 255 : pixval(data[9]) << 8 | 0xFF;
    return e;
}

// One sample of the input, for an image of maxval.
pixval sample(const std::uint8_t* samples, std::size_t count, std::size_t i, const encoding& e,
              pixval maxval) {
    auto byte = [&](std::size_t k) { return count == 0 ? 0u : pixval(samples[k % count]); };
    const pixval raw = e.bits == 8 ? byte(i) : byte(2 * i) << 8 | byte(2 * i + 1);
    if (e.levels == 0) return raw % (maxval + 1);
    return raw % e.levels * maxval / (e.levels - 1);
}

// The pixels as the encoder takes them: composited over the background, at maxval.
struct expected_image {
    std::vector<pixel> pixels;
    pixval maxval;
};

tollax::image grid_of(const expected_image& image, int width, int height) {
    auto* pixels = static_cast<pixel*>(
        std::malloc(std::max<std::size_t>(1, image.pixels.size()) * sizeof(pixel)));
    require(pixels != nullptr, "no memory for the image");
    std::copy(image.pixels.begin(), image.pixels.end(), pixels);
    return {pixel_grid(pixels, std::size_t(width)), width, height, image.maxval};
}

using rgb = std::array<unsigned, 3>;

rgb scaled(const pixel& p, pixval maxval) {
    return {p.r * 255 / maxval, p.g * 255 / maxval, p.b * 255 / maxval};
}

// Decodes the raster, checking its size, and gives each pixel's colour (24 and 8 bits) or
// bit (1 bit, as red), and the header.
std::tuple<tollax::raster_header, std::vector<rgb>> decode(const std::string& raster) {
    tollax::raster_decoder decoder;
    std::size_t offset = 0;
    std::vector<rgb> colours;
    while (decoder.next_size() != 0) {
        const std::size_t size = decoder.next_size();
        require(offset + size <= raster.size(), "the raster ends early");
        decoder.take(reinterpret_cast<const unsigned char*>(raster.data()) + offset);
        offset += size;
        if (decoder.rows_taken() == 0) continue;
        const tollax::raster_header& header = decoder.header();
        const auto width = std::size_t(header.width);
        if (header.bits_per_pixel == 1) {
            std::vector<unsigned char> bits((width + 7) / 8);
            decoder.bit_row(bits.data());
            for (std::size_t x = 0; x < width; ++x)
                colours.push_back({unsigned(bits[x / 8] >> (7 - x % 8) & 1), 0, 0});
        } else {
            std::vector<unsigned char> row(3 * width);
            decoder.rgb_row(row.data());
            for (std::size_t x = 0; x < width; ++x)
                colours.push_back({row[3 * x], row[3 * x + 1], row[3 * x + 2]});
        }
    }
    require(decoder.header_taken(), "the raster has no header");
    require(offset == raster.size(), "the raster has bytes beyond its rows");
    return {decoder.header(), colours};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < options_size) return 0;
    const encoding e = encoding_of(data);
    const std::uint8_t* samples = data + options_size;
    const std::size_t count = size - options_size;

    // The caller's rows, and the pixels that the encoder makes of them.
    const pixval maxval = e.as_image ? e.image_maxval : e.bits == 8 ? 255 : 65535;
    const int channels = e.as_image ? 3 : e.channels;
    const bool alpha = channels == 2 || channels == 4;
    const std::size_t sample_size = e.bits / 8;
    const std::size_t stride = std::size_t(e.width * channels) * sample_size + e.extra_stride;
    std::vector<unsigned char> rows(stride * std::size_t(e.height), 0xA5);
    expected_image expected{{}, maxval};
    const pixel backdrop{tollax::codec::background_sample(e.background.r, maxval),
                         tollax::codec::background_sample(e.background.g, maxval),
                         tollax::codec::background_sample(e.background.b, maxval)};
    std::size_t next = 0;
    for (int y = 0; y < e.height; ++y)
        for (int x = 0; x < e.width; ++x) {
            pixval s[4];
            for (int k = 0; k < channels; ++k) {
                s[k] = sample(samples, count, next++, e, maxval);
                unsigned char* at = rows.data() + std::size_t(y) * stride +
                                    (std::size_t(x * channels + k)) * sample_size;
                if (e.bits == 8) {
                    *at = static_cast<unsigned char>(s[k]);
                } else {
                    const auto wide = std::uint16_t(s[k]);
                    std::memcpy(at, &wide, sizeof wide);
                }
            }
            pixel p = channels >= 3 ? pixel{s[0], s[1], s[2]} : pixel{s[0], s[0], s[0]};
            const pixval a = alpha ? s[channels - 1] : maxval;
            if (a != maxval)
                p = {tollax::codec::composite(p.r, a, backdrop.r, maxval),
                     tollax::codec::composite(p.g, a, backdrop.g, maxval),
                     tollax::codec::composite(p.b, a, backdrop.b, maxval)};
            expected.pixels.push_back(p);
        }

    std::string raster;
    const tollax::raster_sink sink = [&](const unsigned char* bytes, std::size_t n) {
        raster.append(bytes, bytes + n);
    };
    if (e.as_image)
        tollax::encode_raster(grid_of(expected, e.width, e.height), sink, e.reduction);
    else
        tollax::encode_raster(tollax::pixel_rows{rows.data(), e.width, e.height,
                                                 std::ptrdiff_t(stride), e.channels, e.bits,
                                                 e.background},
                              sink, e.reduction);

    const auto [header, colours] = decode(raster);
    require(header.width == e.width && header.height == e.height, "the raster has another size");
    require(colours.size() == expected.pixels.size(), "the raster has other rows");
    std::set<std::tuple<pixval, pixval, pixval>> distinct;
    for (const pixel& p : expected.pixels)
        distinct.insert({p.r, p.g, p.b});
    if (e.reduction) {
        require(header.bits_per_pixel != 24, "a reduced image at 24 bits per pixel");
        require(header.colour_count <= e.reduction->max_colours, "more colours than the reduction");
        return 0;
    }
    const int depth = distinct.size() <= 2 ? 1 : distinct.size() <= 256 ? 8 : 24;
    require(header.bits_per_pixel == depth, "the raster's depth is not the census's");
    if (depth == 8) require(header.colour_count == int(distinct.size()), "another colour count");
    std::map<unsigned, rgb> colour_of_bit;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const rgb want = scaled(expected.pixels[i], maxval);
        if (depth != 1) {
            require(colours[i] == want, "a pixel decodes to another colour");
            continue;
        }
        const auto [known, fresh] = colour_of_bit.insert({colours[i][0], want});
        require(fresh || known->second == want, "the pixels of a bit have two colours");
    }
    require(distinct.size() != 1 || colour_of_bit.count(1) == 0, "one colour and a 1 bit");
    return 0;
}
