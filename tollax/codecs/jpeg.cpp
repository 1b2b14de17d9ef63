// SPDX-License-Identifier: MIT
// The JPEG module, through libjpeg: baseline, progressive and arithmetic-coded images;
// greyscale, YCbCr or RGB colour, CMYK and YCCK; the EXIF orientation. Samples are 8-bit:
// maxval 255.
//
// CMYK is shown as browsers show it: R = 255 (1 - C) (1 - K), G and B alike with M and Y, the
// inks taken as fractions of 255. A file with an Adobe APP14 marker stores each ink inverted
// (255 is no ink), as Photoshop writes it; one without stores the inks as they are.
//
// libjpeg reports a failure by calling error_exit, which must not return. Here it longjmps
// back to the call into libjpeg that failed, made by a function of this file with nothing to
// destroy, which then returns false; the exception is thrown once back in C++ frames. A
// warning that the data is corrupt (a bad Huffman or arithmetic code, a premature end of a
// segment or of the file, a broken progression) means that pixels were lost or guessed, and
// is a failure as well; any other warning loses nothing and is dropped. Nothing is written to
// standard error.
#include "codec_module.h"
#include "orientation.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <limits>
#include <new>
#include <optional>
#include <vector>

// After stdio, which they need; jerror.h's codes depend on jpeglib.h's configuration.
#include <jpeglib.h>
// clang-format off
#include <jerror.h>
// clang-format on

namespace {

using tollax::codec::decoding_failed;

struct error_state {
    jpeg_error_mgr manager;
    std::jmp_buf resume;
    char message[JMSG_LENGTH_MAX];
    int code; // the message's
    bool out_of_memory;
};

error_state& state_of(j_common_ptr cinfo) {
    return *reinterpret_cast<error_state*>(cinfo->err);
}

[[noreturn]] void fail(j_common_ptr cinfo) {
    error_state& state = state_of(cinfo);
    // Out of memory, or beyond max_memory_to_use, past which libjpeg would need a temporary
    // file.
    state.out_of_memory =
        cinfo->err->msg_code == JERR_OUT_OF_MEMORY || cinfo->err->msg_code == JERR_NO_BACKING_STORE;
    state.code = cinfo->err->msg_code;
    cinfo->err->format_message(cinfo, state.message);
    std::longjmp(state.resume, 1);
}

bool loses_pixels(int code) {
    switch (code) {
    case JWRN_ARITH_BAD_CODE:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_JPEG_EOF:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
        return true;
    default:
        return false;
    }
}

void emit_message(j_common_ptr cinfo, int level) {
    if (level < 0 && loses_pixels(cinfo->err->msg_code)) fail(cinfo);
}

void output_message(j_common_ptr) {}

// The calls into libjpeg, each returning false when libjpeg failed.

bool read_header(j_decompress_ptr cinfo, const unsigned char* data, std::size_t size) {
    if (setjmp(state_of(j_common_ptr(cinfo)).resume)) return false;
    jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
    jpeg_save_markers(cinfo, JPEG_APP0 + 1, 0xffff);
    jpeg_read_header(cinfo, TRUE);
    return true;
}

bool start_decompress(j_decompress_ptr cinfo) {
    if (setjmp(state_of(j_common_ptr(cinfo)).resume)) return false;
    jpeg_start_decompress(cinfo);
    return true;
}

bool read_scanline(j_decompress_ptr cinfo, JSAMPROW row) {
    if (setjmp(state_of(j_common_ptr(cinfo)).resume)) return false;
    return jpeg_read_scanlines(cinfo, &row, 1) == 1;
}

bool finish_decompress(j_decompress_ptr cinfo) {
    if (setjmp(state_of(j_common_ptr(cinfo)).resume)) return false;
    jpeg_finish_decompress(cinfo);
    return true;
}

// The EXIF orientation (tag 0x0112 of IFD0) in an APP1 marker's data (1 when it has none), or
// nothing when the marker is not EXIF's (XMP's, say).
std::optional<int> exif_orientation(const unsigned char* data, std::size_t size) {
    static const unsigned char exif_id[] = {'E', 'x', 'i', 'f', 0, 0};
    if (size < 6 || !std::equal(exif_id, exif_id + 6, data)) return std::nullopt;
    if (size < 14) return 1;
    const unsigned char* tiff = data + 6;
    const std::size_t tiff_size = size - 6;
    bool big_endian;
    if (tiff[0] == 'M' && tiff[1] == 'M')
        big_endian = true;
    else if (tiff[0] == 'I' && tiff[1] == 'I')
        big_endian = false;
    else
        return 1;
    auto number = [&](std::size_t at, int bytes) {
        std::uint32_t value = 0;
        for (int k = 0; k < bytes; ++k)
            value |= std::uint32_t(tiff[at + k]) << 8 * (big_endian ? bytes - 1 - k : k);
        return value;
    };
    const std::uint32_t ifd = number(4, 4);
    if (ifd > tiff_size || tiff_size - ifd < 2) return 1;
    const std::uint32_t entries = number(ifd, 2);
    for (std::uint32_t k = 0; k < entries; ++k) {
        const std::size_t entry = ifd + 2 + std::size_t(k) * 12;
        if (entry + 12 > tiff_size) return 1;
        constexpr std::uint32_t orientation_tag = 0x0112, short_type = 3;
        if (number(entry, 2) == orientation_tag && number(entry + 2, 2) == short_type)
            return tollax::codec::known_orientation(number(entry + 8, 2));
    }
    return 1;
}

// A decompressor whose failures come back to its error_state, destroyed with it.
struct decompressor {
    decompressor() {
        cinfo.err = jpeg_std_error(&errors.manager);
        errors.manager.error_exit = fail;
        errors.manager.emit_message = emit_message;
        errors.manager.output_message = output_message;
        errors.code = 0;
        errors.out_of_memory = false;
        jpeg_create_decompress(&cinfo);
    }
    decompressor(const decompressor&) = delete;
    decompressor& operator=(const decompressor&) = delete;
    ~decompressor() { jpeg_destroy_decompress(&cinfo); }

    error_state errors;
    jpeg_decompress_struct cinfo{};
};

class jpeg_decoder final : public tollax::codec::decoder {
  public:
    jpeg_decoder(const unsigned char* data, std::size_t size) : size_(size) {
        // The coefficients of a progressive image are kept whole until its last scan: no
        // more of them than the process may have.
        session_.cinfo.mem->max_memory_to_use = long(std::min<std::uint64_t>(
            tollax::memory_ceiling(), std::uint64_t(std::numeric_limits<long>::max())));
        if (!read_header(&session_.cinfo, data, size)) throw_failure();
        for (jpeg_saved_marker_ptr marker = session_.cinfo.marker_list; marker;
             marker = marker->next)
            if (marker->marker == JPEG_APP0 + 1)
                if (const auto orientation = exif_orientation(marker->data, marker->data_length)) {
                    orientation_ = *orientation;
                    break;
                }
        switch (session_.cinfo.jpeg_color_space) {
        case JCS_GRAYSCALE:
            session_.cinfo.out_color_space = JCS_GRAYSCALE;
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            session_.cinfo.out_color_space = JCS_CMYK;
            break;
        default:
            session_.cinfo.out_color_space = JCS_RGB;
            break;
        }
    }

    tollax::codec::image_header header() const override {
        const int width = int(session_.cinfo.image_width),
                  height = int(session_.cinfo.image_height);
        if (tollax::codec::swaps_width_and_height(orientation_)) return {height, width, 255};
        return {width, height, 255};
    }

    void decode(pixel* out, tollax::codec::background_colour,
                tollax::codec::progress& done) override {
        if (!start_decompress(&session_.cinfo)) throw_failure();
        const int width = int(session_.cinfo.output_width);
        std::vector<JSAMPLE> row(std::size_t(width) *
                                 std::size_t(session_.cinfo.output_components));
        const tollax::codec::oriented_rows placement(out, width, int(session_.cinfo.output_height),
                                                     orientation_);
        const std::ptrdiff_t step = placement.step();
        const bool inverted_inks = session_.cinfo.saw_Adobe_marker;
        const bool rows_in_order = placement.keeps_row_order();
        for (int y = 0; y < int(session_.cinfo.output_height); ++y) {
            if (!read_scanline(&session_.cinfo, row.data())) throw_failure();
            pixel* target = placement.row_start(y);
            const JSAMPLE* sample = row.data();
            switch (session_.cinfo.out_color_space) {
            case JCS_GRAYSCALE:
                for (int x = 0; x < width; ++x, target += step, ++sample)
                    *target = {sample[0], sample[0], sample[0]};
                break;
            case JCS_CMYK:
                for (int x = 0; x < width; ++x, target += step, sample += 4)
                    *target = cmyk_to_rgb(sample, inverted_inks);
                break;
            default:
                for (int x = 0; x < width; ++x, target += step, sample += 3)
                    *target = {sample[0], sample[1], sample[2]};
                break;
            }
            if (rows_in_order) done.written(std::size_t(y + 1) * std::size_t(width));
        }
        if (!finish_decompress(&session_.cinfo)) throw_failure();
    }

  private:
    static pixel cmyk_to_rgb(const JSAMPLE* ink, bool inverted) {
        // Each ink as what it leaves of the light: 255 - ink, or the stored value when the
        // inks are stored inverted.
        auto left = [&](int k) { return pixval(inverted ? ink[k] : 255 - ink[k]); };
        auto channel = [&](int k) { return (left(k) * left(3) + 127) / 255; };
        return {channel(0), channel(1), channel(2)};
    }

    [[noreturn]] void throw_failure() const {
        if (session_.errors.out_of_memory) throw std::bad_alloc();
        const std::size_t unread = session_.cinfo.src ? session_.cinfo.src->bytes_in_buffer : 0;
        // libjpeg's source in memory ends the data it lacks with an end-of-image marker of its
        // own, and says so.
        if (session_.errors.code == JWRN_JPEG_EOF || session_.errors.code == JERR_INPUT_EOF)
            throw decoding_failed("the JPEG data ends early", size_);
        throw decoding_failed(std::string("cannot read the JPEG image (libjpeg: ") +
                                  session_.errors.message + ")",
                              size_ - unread);
    }

    decompressor session_;
    std::size_t size_;
    int orientation_ = 1;
};

} // namespace

extern "C" tollax::codec::decoder* tollax_open_decoder(const unsigned char* data,
                                                       std::size_t size) {
    return new jpeg_decoder(data, size);
}
