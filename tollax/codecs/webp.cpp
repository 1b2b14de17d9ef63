// SPDX-License-Identifier: MIT
// The WebP module: a lossy or lossless WebP image, with or without alpha, or an animation's
// first frame, through libwebp.
//
// The image is the canvas. Its first frame (a still image's only one) is drawn at its offset
// on a transparent canvas, as the animation shows it before it runs; the whole is composited
// over the background colour given (the animation's own background colour is a hint that
// browsers do not follow either).
//
// The header comes from WebPGetFeatures, which decodes nothing. The frame is decoded as RGBA
// into the end of the pixel grid itself, which is three times larger than the frame's RGBA
// bytes: each pixel is then converted in place, from the first on, and is written only where
// every RGBA byte still to be read lies further on. Decoding takes no memory for the RGBA
// rows beside the grid that the library has checked against its limits, only libwebp's own
// working memory (for a lossless image, that is a copy of its pixels).
#include "codec_module.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <memory>
#include <new>
#include <string>

namespace tollax::codec {
namespace {

static_assert(sizeof(pixel) >= 4, "the RGBA bytes of the frame must fit in its pixels");

// libwebp's status, in its words.
const char* status_words(VP8StatusCode status) {
    switch (status) {
    case VP8_STATUS_OK:
        return "ok";
    case VP8_STATUS_OUT_OF_MEMORY:
        return "out of memory";
    case VP8_STATUS_INVALID_PARAM:
        return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR:
        return "bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
        return "unsupported feature";
    case VP8_STATUS_SUSPENDED:
        return "suspended";
    case VP8_STATUS_USER_ABORT:
        return "user abort";
    case VP8_STATUS_NOT_ENOUGH_DATA:
        return "not enough data";
    }
    return "unknown status";
}

[[noreturn]] void throw_ends_early(std::size_t size, const char* expected) {
    throw decoding_failed(std::string("the WebP data ends early: expected ") + expected, size);
}

// A failure of libwebp while reading what is named, which starts at byte offset start.
[[noreturn]] void fail(VP8StatusCode status, const char* what, std::size_t start,
                       std::size_t size) {
    if (status == VP8_STATUS_OUT_OF_MEMORY) {
        throw std::bad_alloc();
    }
    // Decoding all at once, libwebp says "suspended" where the data ends.
    if (status == VP8_STATUS_NOT_ENOUGH_DATA || status == VP8_STATUS_SUSPENDED) {
        throw_ends_early(size, what);
    }
    throw decoding_failed(std::string("bad WebP data (libwebp: ") + status_words(status) +
                              "): expected " + what,
                          start);
}

struct demuxer_deleter {
    void operator()(WebPDemuxer* demuxer) const { WebPDemuxDelete(demuxer); }
};

struct iterator_releaser {
    void operator()(WebPIterator* frame) const { WebPDemuxReleaseIterator(frame); }
};

class webp_decoder final : public decoder {
  public:
    webp_decoder(const unsigned char* data, std::size_t size) : data_(data), size_(size) {
        WebPBitstreamFeatures features;
        const VP8StatusCode status = WebPGetFeatures(data, size, &features);
        if (status != VP8_STATUS_OK) {
            fail(status, "a WebP header", 0, size);
        }
        header_.width = features.width;
        header_.height = features.height;
        header_.maxval = 255;
    }

    image_header header() const override { return header_; }

    void decode(pixel* out, background_colour background, progress& done) override {
        const WebPData whole{data_, size_};
        WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
        const std::unique_ptr<WebPDemuxer, demuxer_deleter> demuxer(
            WebPDemuxPartial(&whole, &state));
        if (!demuxer || state == WEBP_DEMUX_PARSE_ERROR) {
            throw decoding_failed("bad WebP data (libwebp's demuxer refuses its chunks): "
                                  "expected RIFF chunks that make a WebP image",
                                  0);
        }
        if (WebPDemuxGetI(demuxer.get(), WEBP_FF_CANVAS_WIDTH) != std::uint32_t(header_.width) ||
            WebPDemuxGetI(demuxer.get(), WEBP_FF_CANVAS_HEIGHT) != std::uint32_t(header_.height)) {
            throw decoding_failed("bad WebP data: the canvas size differs from the header's");
        }
        WebPIterator frame{};
        if (!WebPDemuxGetFrame(demuxer.get(), 1, &frame)) {
            if (state == WEBP_DEMUX_DONE) {
                throw decoding_failed("bad WebP data: expected an image chunk, found none");
            }
            throw_ends_early(size_, "a first frame");
        }
        const std::unique_ptr<WebPIterator, iterator_releaser> release(&frame);
        if (!frame.complete) {
            throw_ends_early(size_, "the whole of the first frame");
        }
        if (frame.x_offset < 0 || frame.y_offset < 0 || frame.width < 0 || frame.height < 0 ||
            frame.x_offset + frame.width > header_.width ||
            frame.y_offset + frame.height > header_.height) {
            throw decoding_failed("bad WebP data: the first frame reaches beyond the canvas");
        }

        const std::size_t canvas_pixels = std::size_t(header_.width) * std::size_t(header_.height);
        const std::size_t frame_bytes = std::size_t(frame.width) * std::size_t(frame.height) * 4;
        unsigned char* rgba =
            reinterpret_cast<unsigned char*>(out) + canvas_pixels * sizeof(pixel) - frame_bytes;
        decode_frame(frame, rgba, frame_bytes);
        place_frame(frame, rgba, out, background, done);
    }

  private:
    // Decodes the frame's bitstream as rows of RGBA bytes at rgba.
    void decode_frame(const WebPIterator& frame, unsigned char* rgba, std::size_t bytes) const {
        WebPDecoderConfig config;
        if (!WebPInitDecoderConfig(&config)) {
            throw decoding_failed("the WebP decoder library is not the version this module "
                                  "was built for");
        }
        const WebPData& bitstream = frame.fragment;
        const std::size_t start = std::size_t(bitstream.bytes - data_);
        VP8StatusCode status = WebPGetFeatures(bitstream.bytes, bitstream.size, &config.input);
        if (status != VP8_STATUS_OK) {
            fail(status, "the first frame's header", start, size_);
        }
        if (config.input.width != frame.width || config.input.height != frame.height) {
            throw decoding_failed("bad WebP data: the first frame's image is not of the frame's "
                                  "size");
        }
        config.output.colorspace = MODE_RGBA;
        config.output.is_external_memory = 1;
        config.output.u.RGBA.rgba = rgba;
        config.output.u.RGBA.stride = frame.width * 4;
        config.output.u.RGBA.size = bytes;
        status = WebPDecode(bitstream.bytes, bitstream.size, &config);
        WebPFreeDecBuffer(&config.output);
        if (status != VP8_STATUS_OK) {
            fail(status, "the first frame's image data", start, size_);
        }
    }

    // Writes every pixel of the canvas, from the first on: the frame's, composited over the
    // background, where the frame lies, the background elsewhere; its progress tells each row.
    // Each frame pixel's RGBA bytes are read before its pixel is written; those of the frame
    // pixels after it lie beyond that pixel, since rgba starts frame_bytes before the end of
    // the grid.
    void place_frame(const WebPIterator& frame, const unsigned char* rgba, pixel* out,
                     background_colour background, progress& done) const {
        const pixval maxval = header_.maxval;
        const pixel backdrop{background_sample(background.r, maxval),
                             background_sample(background.g, maxval),
                             background_sample(background.b, maxval)};
        const int frame_right = frame.x_offset + frame.width;
        const int frame_bottom = frame.y_offset + frame.height;
        for (int y = 0; y < header_.height; ++y) {
            pixel* row = out + std::size_t(y) * std::size_t(header_.width);
            const bool frame_row = y >= frame.y_offset && y < frame_bottom;
            for (int x = 0; x < header_.width; ++x) {
                if (!frame_row || x < frame.x_offset || x >= frame_right) {
                    row[x] = backdrop;
                    continue;
                }
                const unsigned char* p =
                    rgba + (std::size_t(y - frame.y_offset) * std::size_t(frame.width) +
                            std::size_t(x - frame.x_offset)) *
                               4;
                const pixval alpha = p[3];
                const pixel composited{composite(p[0], alpha, backdrop.r, maxval),
                                       composite(p[1], alpha, backdrop.g, maxval),
                                       composite(p[2], alpha, backdrop.b, maxval)};
                row[x] = composited;
            }
            done.written((std::size_t(y) + 1) * std::size_t(header_.width));
        }
    }

    const unsigned char* data_;
    std::size_t size_;
    image_header header_;
};

} // namespace
} // namespace tollax::codec

extern "C" tollax::codec::decoder* tollax_open_decoder(const unsigned char* data,
                                                       std::size_t size) {
    return new tollax::codec::webp_decoder(data, size);
}
