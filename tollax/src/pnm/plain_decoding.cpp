// SPDX-License-Identifier: MIT
#include "decoding.h"
#include "internal.h"
#include "message_text.h"
#include "pnm_syntax.h"

#include <algorithm>
#include <string>

namespace tollax {
namespace {

pixval read_plain_sample(byte_source& in, const pixel_store& store, const format& f) {
    skip_space_and_comments(in);
    std::uint64_t start = in.offset();
    int c = in.peek();
    if (c < 0) pixel_data_ends(in.offset(), store);
    if (!is_digit(c))
        throw malformed(start, "expected a sample (a decimal number)", ", found " + describe(c));
    pixval value = 0;
    for (; is_digit(c); c = in.peek()) {
        // Stops at the first digit that takes the value past the maxval, so that a long
        // run of digits cannot overflow.
        value = value * 10 + pixval(c - '0');
        if (value > f.maxval)
            throw malformed(start, "the sample", " exceeds the maxval " + std::to_string(f.maxval));
        in.get();
    }
    return value;
}

// Parses one plain sample at p, before end, as read_plain_sample would: skips white space,
// then reads digits. Returns false, consuming nothing, when the sample is not a plain run of
// digits after white space (a comment, no digit, above the maxval, or running into end);
// read_plain_sample then takes over, skips comments and gives the message.
[[gnu::always_inline]] inline bool parse_plain_sample(const unsigned char*& p,
                                                      const unsigned char* end, pixval maxval,
                                                      pixval& sample) {
    const unsigned char* q = p;
    while (q < end && is_space(*q))
        ++q;
    if (q == end || !is_digit(*q)) return false;
    pixval value = 0;
    for (; q < end && is_digit(*q); ++q) {
        value = value * 10 + pixval(*q - '0');
        if (value > maxval) return false;
    }
    if (q == end) return false; // the number may go on beyond the buffered bytes
    p = q;
    sample = value;
    return true;
}

// Reads one plain pixel of Depth samples (1 or 3), straight from the buffered bytes when it
// lies wholly in them and holds no comment; a pixel is at most a few dozen bytes, so this is
// nearly always. Only the bytes at hand are looked at: a pixel complete in them is taken
// without waiting for more input.
template <int Depth>
pixel read_plain_pixel(byte_source& in, const pixel_store& store, const format& f) {
    const std::size_t available = in.available();
    const unsigned char* p = in.data();
    pixval s[Depth]{};
    bool parsed = true;
    for (int k = 0; k < Depth; ++k)
        parsed = parsed && parse_plain_sample(p, in.data() + available, f.maxval, s[k]);
    if (parsed) {
        in.skip(std::size_t(p - in.data()));
    } else {
        for (int k = 0; k < Depth; ++k)
            s[k] = read_plain_sample(in, store, f);
    }
    return Depth == 3 ? pixel{s[0], s[1], s[2]} : pixel{s[0], s[0], s[0]};
}

template <int Depth> void read_plain_pixels(byte_source& in, pixel_store& store, const format& f) {
    while (store.size() < store.total()) {
        const std::size_t n = std::min(store.total() - store.size(), std::size_t{1} << 12);
        pixel* out = store.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            out[i] = read_plain_pixel<Depth>(in, store, f);
            store.commit(1); // counted as they come, for the message when the data ends early
        }
    }
}

// One plain PBM bit, after white space and comments: a 1 is black, the sample 0.
pixel read_plain_bit(byte_source& in, const pixel_store& store) {
    skip_space_and_comments(in);
    const std::uint64_t start = in.offset();
    const int c = in.get();
    if (c < 0) pixel_data_ends(start, store);
    if (c != '0' && c != '1')
        throw malformed(start, "expected a bit (0 or 1)", ", found " + describe(c));
    const pixval s = c == '0';
    return {s, s, s};
}

// Plain PBM: the bits and white space at hand are taken straight from the buffered bytes;
// a comment, or a byte that is neither, goes to read_plain_bit.
void read_plain_bits(byte_source& in, pixel_store& store) {
    while (store.size() < store.total()) {
        const std::size_t n = std::min(store.total() - store.size(), std::size_t{1} << 12);
        pixel* out = store.reserve(n);
        pixel* const out_end = out + n;
        while (out < out_end) {
            const std::size_t available = in.available();
            const unsigned char* p = in.data();
            const unsigned char* const end = p + available;
            pixel* const first = out;
            for (; out < out_end && p < end; ++p) {
                if (*p == '0' || *p == '1') {
                    const pixval s = *p == '0';
                    *out++ = {s, s, s};
                } else if (!is_space(*p)) {
                    break;
                }
            }
            in.skip(std::size_t(p - in.data()));
            store.commit(std::size_t(out - first)); // counted for the message when data ends
            if (out < out_end && (p < end || available == 0)) {
                *out++ = read_plain_bit(in, store);
                store.commit(1);
            }
        }
    }
}

} // namespace

void read_plain(byte_source& in, pixel_store& store, const format& f) {
    if (f.bilevel) {
        read_plain_bits(in, store);
    } else if (f.depth == 1) {
        read_plain_pixels<1>(in, store, f);
    } else {
        read_plain_pixels<3>(in, store, f);
    }
}

} // namespace tollax
