// SPDX-License-Identifier: MIT
// The PNG module, through libspng: every colour type and bit depth, palettes and grey or RGB
// colours made transparent by tRNS, Adam7 interlacing, and the default image of an APNG (its
// animation chunks are ancillary, and skipped).
//
// The samples keep their range: 16-bit images have maxval 65535, grey of n < 8 bits 2^n - 1,
// all else (palettes included) 255. The rows are decoded one at a time, each straight into the
// pixel grid, with alpha composited over the background; a non-interlaced image's progress is
// told after each row.
#include "codec_module.h"

#include <climits>
#include <cstdint>
#include <memory>
#include <new>
#include <spng.h>
#include <string>
#include <vector>

namespace {

using namespace tollax::codec;

// The most that the ancillary chunks kept by libspng (text, ICC profiles), decompressed, may
// take: they are read, not used. Image data is not limited by it; its size is the header's.
constexpr std::size_t ancillary_limit = std::size_t{16} << 20;

// Where the pixels of each Adam7 pass lie in a row.
constexpr int adam7_first[7] = {0, 4, 0, 2, 0, 1, 0};
constexpr int adam7_step[7] = {8, 8, 4, 4, 2, 2, 1};

struct context_deleter {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

class png_decoder final : public decoder {
  public:
    png_decoder(const unsigned char* data, std::size_t size)
        : size_(size), context_(spng_ctx_new(0)) {
        if (!context_) throw std::bad_alloc();
        check(spng_set_png_buffer(context_.get(), data, size));
        check(spng_set_image_limits(context_.get(), INT_MAX, INT_MAX));
        check(spng_set_chunk_limits(context_.get(), ancillary_limit, ancillary_limit));
        check(spng_get_ihdr(context_.get(), &ihdr_));
        if (ihdr_.bit_depth == 16) {
            format_ = SPNG_FMT_RGBA16;
            maxval_ = 65535;
        } else if (ihdr_.color_type == SPNG_COLOR_TYPE_GRAYSCALE && ihdr_.bit_depth < 8) {
            // libspng widens the samples to 8 bits, v * 255 / maxval: they are divided back.
            format_ = SPNG_FMT_GA8;
            maxval_ = (1u << ihdr_.bit_depth) - 1;
        }
    }

    image_header header() const override { return {int(ihdr_.width), int(ihdr_.height), maxval_}; }

    void decode(pixel* out, background_colour background, progress& done) override {
        check(spng_decode_image(context_.get(), nullptr, 0, format_,
                                SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE));
        const std::size_t width = ihdr_.width;
        const std::size_t channels = format_ == SPNG_FMT_GA8 ? 2 : 4;
        const std::size_t sample_size = format_ == SPNG_FMT_RGBA16 ? 2 : 1;
        std::vector<unsigned char> row(width * channels * sample_size);
        const pixel backdrop{background_sample(background.r, maxval_),
                             background_sample(background.g, maxval_),
                             background_sample(background.b, maxval_)};
        const bool interlaced = ihdr_.interlace_method != SPNG_INTERLACE_NONE;
        for (int status = 0; status != SPNG_EOI;) {
            spng_row_info info{};
            status = spng_get_row_info(context_.get(), &info);
            if (status == SPNG_EOI) break; // after a last pass of no pixels
            check(status);
            status = spng_decode_row(context_.get(), row.data(), row.size());
            if (status != SPNG_EOI) check(status);
            const std::size_t first = interlaced ? adam7_first[info.pass] : 0;
            const std::size_t step = interlaced ? adam7_step[info.pass] : 1;
            pixel* target = out + std::size_t(info.row_num) * width;
            if (sample_size == 2)
                place<4>(reinterpret_cast<const std::uint16_t*>(row.data()), 1, first, step, target,
                         backdrop);
            else if (channels == 4)
                place<4>(row.data(), 1, first, step, target, backdrop);
            else
                place<2>(row.data(), pixval(255 / maxval_), first, step, target, backdrop);
            if (!interlaced) done.written((std::size_t(info.row_num) + 1) * width);
        }
    }

  private:
    // The row's pixels first, first + step, ... composited over the backdrop: RGBA samples as
    // they are, grey and alpha samples (channels 2) divided by unit to bring them back to
    // maxval. The channels are known at compile time, so that RGBA pays for no division.
    template <std::size_t channels, typename Sample>
    void place(const Sample* row, pixval unit, std::size_t first, std::size_t step, pixel* target,
               const pixel& backdrop) const {
        const std::size_t width = ihdr_.width;
        auto in_range = [unit](Sample sample) {
            return channels == 4 ? pixval(sample) : pixval(sample / unit);
        };
        for (std::size_t x = first; x < width; x += step) {
            const Sample* in = row + x * channels;
            const pixval alpha = in_range(in[channels - 1]);
            pixel p;
            p.r = in_range(in[0]);
            p.g = channels == 4 ? in_range(in[1]) : p.r;
            p.b = channels == 4 ? in_range(in[2]) : p.r;
            if (alpha != maxval_)
                p = {composite(p.r, alpha, backdrop.r, maxval_),
                     composite(p.g, alpha, backdrop.g, maxval_),
                     composite(p.b, alpha, backdrop.b, maxval_)};
            target[x] = p;
        }
    }

    void check(int status) const {
        if (status == 0) return;
        if (status == SPNG_IO_EOF) throw decoding_failed("the PNG data ends early", size_);
        if (status == SPNG_EMEM) throw std::bad_alloc();
        throw decoding_failed(std::string("invalid PNG data: ") + spng_strerror(status));
    }

    std::size_t size_;
    std::unique_ptr<spng_ctx, context_deleter> context_;
    spng_ihdr ihdr_{};
    spng_format format_ = SPNG_FMT_RGBA8;
    pixval maxval_ = 255;
};

} // namespace

decoder* tollax_open_decoder(const unsigned char* data, std::size_t size) {
    return new png_decoder(data, size);
}
