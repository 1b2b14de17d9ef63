// SPDX-License-Identifier: MIT
#include "codec_module.h"
#include "decoding.h"
#include "internal.h"
#include "message_text.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

namespace tollax {
namespace {

[[noreturn]] void sample_too_large(std::uint64_t offset, pixval sample, pixval maxval) {
    throw malformed(offset, "sample " + std::to_string(sample),
                    " exceeds the maxval " + std::to_string(maxval));
}

// Decodes n pixels of Depth samples of Bytes bytes each; returns the largest sample seen.
template <int Depth, int Bytes>
pixval decode_raw(const unsigned char* in, std::size_t n, pixel* out) {
    pixval largest = 0;
    for (std::size_t i = 0; i < n; ++i, in += Depth * Bytes) {
        pixval s[Depth];
        for (int k = 0; k < Depth; ++k) {
            s[k] = Bytes == 1 ? in[k] : pixval(in[2 * k]) << 8 | in[2 * k + 1];
            largest = std::max(largest, s[k]);
        }
        out[i] = Depth >= 3 ? pixel{s[0], s[1], s[2]} : pixel{s[0], s[0], s[0]};
    }
    return largest;
}

// An RGB pixel's samples lie in the file in the order of the grid's samples, so its decoding
// widens one run of samples to 32 bits.
static_assert(sizeof(pixel) == 3 * sizeof(pixval), "a pixel is its three samples");

// 16 bytes of the file as samples of 8 or of 16 bits: one vector register.
using byte_block = std::uint8_t __attribute__((vector_size(16)));
using word_block = std::uint16_t __attribute__((vector_size(16)));

// The file's 16-bit samples are big-endian; T is one sample or a block of them.
template <class T> void to_native_order(T& s) {
    if constexpr (std::endian::native == std::endian::little) s = T(s >> 8 | s << 8);
}

// Stores a block's samples widened to 32 bits. On a little-endian machine a sample followed by
// zero bytes is the sample in 32 bits, so the widening is vector unpacking with zero.
void store_widened(const word_block& s, unsigned char* to) {
    if constexpr (std::endian::native == std::endian::little) {
        const word_block zero{};
        const word_block low = __builtin_shufflevector(s, zero, 0, 8, 1, 9, 2, 10, 3, 11);
        const word_block high = __builtin_shufflevector(s, zero, 4, 12, 5, 13, 6, 14, 7, 15);
        std::memcpy(to, &low, sizeof low);
        std::memcpy(to + sizeof low, &high, sizeof high);
    } else {
        for (int k = 0; k < 8; ++k) {
            const pixval wide = s[k];
            std::memcpy(to + k * sizeof wide, &wide, sizeof wide);
        }
    }
}

void store_widened(const byte_block& s, unsigned char* to) {
    if constexpr (std::endian::native == std::endian::little) {
        const byte_block zero{};
        const byte_block low = __builtin_shufflevector(s, zero, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20,
                                                       5, 21, 6, 22, 7, 23);
        const byte_block high = __builtin_shufflevector(s, zero, 8, 24, 9, 25, 10, 26, 11, 27, 12,
                                                        28, 13, 29, 14, 30, 15, 31);
        word_block words;
        std::memcpy(&words, &low, sizeof words);
        store_widened(words, to);
        std::memcpy(&words, &high, sizeof words);
        store_widened(words, to + 8 * sizeof(pixval));
    } else {
        for (int k = 0; k < 16; ++k) {
            const pixval wide = s[k];
            std::memcpy(to + k * sizeof wide, &wide, sizeof wide);
        }
    }
}

template <int Bytes> pixval decode_rgb(const unsigned char* in, std::size_t n, pixel* out) {
    // A block at a time in vector types, several times faster than sample by sample: the
    // load, the byte swap at 16 bits, the largest sample kept per lane and the widening to
    // 32 bits are each one to four vector instructions for the whole block.
    using narrow = std::conditional_t<Bytes == 1, std::uint8_t, std::uint16_t>;
    using narrow_block = std::conditional_t<Bytes == 1, byte_block, word_block>;
    constexpr std::size_t block = sizeof(narrow_block) / Bytes;
    unsigned char* to = reinterpret_cast<unsigned char*>(out);
    const std::size_t samples = 3 * n;
    narrow_block largest{};
    std::size_t i = 0;
    for (; i + block <= samples; i += block) {
        narrow_block s;
        std::memcpy(&s, in + i * Bytes, sizeof s);
        if constexpr (Bytes == 2) to_native_order(s);
        largest = s > largest ? s : largest;
        store_widened(s, to + i * sizeof(pixval));
    }
    narrow most = 0;
    for (std::size_t k = 0; k < block; ++k)
        most = std::max(most, narrow(largest[k]));
    for (; i < samples; ++i) {
        narrow s;
        std::memcpy(&s, in + i * Bytes, sizeof s);
        if constexpr (Bytes == 2) to_native_order(s);
        most = std::max(most, s);
        const pixval wide = s;
        std::memcpy(to + i * sizeof(pixval), &wide, sizeof wide);
    }
    return most;
}

using raw_decoder = pixval (*)(const unsigned char*, std::size_t, pixel*);

raw_decoder pick_decoder(int depth, int bytes) {
    static const raw_decoder decoders[4][2] = {
        {decode_raw<1, 1>, decode_raw<1, 2>},
        {decode_raw<2, 1>, decode_raw<2, 2>},
        {decode_rgb<1>, decode_rgb<2>},
        {decode_raw<4, 1>, decode_raw<4, 2>},
    };
    return decoders[depth - 1][bytes - 1];
}

// Composites the n decoded pixels at out over the backdrop by the alpha, the last of the
// Depth samples of each pixel at in; pixels that are opaque stay as they are.
template <int Depth, int Bytes>
void composite_alpha(const unsigned char* in, std::size_t n, pixel* out, pixval maxval,
                     const pixel& backdrop) {
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char* a = in + (i * Depth + Depth - 1) * Bytes;
        const pixval alpha = Bytes == 1 ? a[0] : pixval(a[0]) << 8 | a[1];
        if (alpha == maxval) continue;
        pixel& p = out[i];
        p = {codec::composite(p.r, alpha, backdrop.r, maxval),
             codec::composite(p.g, alpha, backdrop.g, maxval),
             codec::composite(p.b, alpha, backdrop.b, maxval)};
    }
}

using alpha_compositor = void (*)(const unsigned char*, std::size_t, pixel*, pixval, const pixel&);

// The compositor of a PAM with alpha, or nullptr for the depths without.
alpha_compositor pick_compositor(int depth, int bytes) {
    if (depth == 2) return bytes == 1 ? composite_alpha<2, 1> : composite_alpha<2, 2>;
    if (depth == 4) return bytes == 1 ? composite_alpha<4, 1> : composite_alpha<4, 2>;
    return nullptr;
}

} // namespace

void read_raw(byte_source& in, pixel_store& store, const format& f, background_colour background) {
    const int bytes = f.maxval < 256 ? 1 : 2;
    const std::size_t stride = std::size_t(f.depth) * std::size_t(bytes);
    const raw_decoder decode = pick_decoder(f.depth, bytes);
    const alpha_compositor composite = pick_compositor(f.depth, bytes);
    const pixel backdrop{codec::background_sample(background.r, f.maxval),
                         codec::background_sample(background.g, f.maxval),
                         codec::background_sample(background.b, f.maxval)};
    while (store.size() < store.total()) {
        std::size_t available = in.fill(stride);
        if (available < stride) pixel_data_ends(in.offset(), store);
        std::size_t n = std::min(available / stride, store.total() - store.size());
        pixel* const out = store.reserve(n);
        if (decode(in.data(), n, out) > f.maxval) {
            // Find the first offending sample for the message.
            const unsigned char* p = in.data();
            for (std::size_t i = 0; i < n * std::size_t(f.depth); ++i, p += bytes) {
                pixval s = bytes == 1 ? p[0] : pixval(p[0]) << 8 | p[1];
                if (s > f.maxval) sample_too_large(in.offset() + i * bytes, s, f.maxval);
            }
        }
        if (composite != nullptr) composite(in.data(), n, out, f.maxval, backdrop);
        store.commit(n);
        in.skip(n * stride);
    }
}

void read_raw_bilevel(byte_source& in, pixel_store& store, const format& f) {
    const std::size_t width = std::size_t(f.width);
    for (int y = 0; y < f.height; ++y) {
        // The row's bytes at hand, a chunk at a time: a row that the data does not hold takes
        // memory only for the bits that come.
        for (std::size_t x = 0; x < width;) {
            const std::size_t available = in.available();
            if (available == 0) pixel_data_ends(in.offset(), store);
            const std::size_t bytes = std::min(available, (width - x + 7) / 8);
            const std::size_t n = std::min(8 * bytes, width - x);
            pixel* out = store.reserve(n);
            const unsigned char* bits = in.data();
            for (std::size_t i = 0; i < n; ++i) {
                const pixval s = (bits[i / 8] & (0x80 >> (i % 8))) == 0;
                out[i] = {s, s, s};
            }
            store.commit(n);
            in.skip(bytes);
            x += n;
        }
    }
}

} // namespace tollax
