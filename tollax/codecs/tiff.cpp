// SPDX-License-Identifier: MIT
// The TIFF module, through libtiff, reading the bytes in memory: the first image of the file,
// in strips or tiles, with any compression that libtiff decodes.
//
// Bilevel, grey, RGB and CMYK images of 1 to 16 bits a sample are read by this module,
// contiguous or in separate planes, their samples kept at full precision: maxval is 2^n - 1
// for n bits (a bilevel image has maxval 1, 0 black, whether the file stores it min-is-black
// or min-is-white; 16 bits give 65535). A palette image has maxval 255: its colour map's
// 16-bit entries scaled to 0..255, or taken as they are when every entry is below 256 (the map
// of a writer that stored 8-bit values, which libtiff recognises the same way). CMYK is shown
// as browsers show it: R = maxval (1 - C) (1 - K), G and B alike with M and Y. Alpha (the
// first extra sample, associated or unassociated; an RGB image with a fourth sample and no
// ExtraSamples tag is taken as associated, as libtiff does) is composited over the
// background. Every other photometric interpretation libtiff converts (YCbCr other than in
// JPEG-compressed images, which libtiff turns into RGB itself; CIE L*a*b*, LogLuv) is read
// through libtiff's RGBA reader, at maxval 255. Signed and floating-point samples are refused.
//
// libtiff's errors and warnings go to handlers of this file's handle, never to standard
// error: an error fails the decoding, warnings are dropped. No allocation of libtiff's may
// exceed a quarter of the memory the process may use. A file is refused at its header when its
// samples would need more bytes than its compression could have made of the file's size (or,
// for a compression of unbounded ratio, more bytes than its pixels take decoded), and when one
// strip or tile would take far more than the image's own samples (a tile of 32768 x 32768
// pixels around an image of 16 x 16): no buffer is larger than the image needs, nor larger
// than the file could fill.
#include "codec_module.h"
#include "orientation.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <tiffio.h>
#include <vector>

namespace {

using tollax::codec::decoding_failed;

// The bytes being read, as libtiff's client procedures see them.
struct memory_file {
    const unsigned char* data;
    std::size_t size;
    std::size_t position;
    std::string first_error; // libtiff's first error, in its words
};

tmsize_t read_bytes(thandle_t handle, void* buffer, tmsize_t count) {
    auto& file = *static_cast<memory_file*>(handle);
    const std::size_t available = file.size - std::min(file.position, file.size);
    const std::size_t taken = std::min(available, std::size_t(count));
    if (taken > 0) std::memcpy(buffer, file.data + file.position, taken);
    file.position += taken;
    return tmsize_t(taken);
}

tmsize_t write_nothing(thandle_t, void*, tmsize_t) {
    return 0;
}

toff_t seek(thandle_t handle, toff_t offset, int whence) {
    auto& file = *static_cast<memory_file*>(handle);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR) base = file.position;
    if (whence == SEEK_END) base = file.size;
    const std::uint64_t target = base + offset;
    if (target < base || target > std::numeric_limits<std::size_t>::max()) return toff_t(-1);
    file.position = std::size_t(target);
    return target;
}

int close_nothing(thandle_t) {
    return 0;
}

toff_t file_size(thandle_t handle) {
    return static_cast<memory_file*>(handle)->size;
}

// The bytes are already in memory: libtiff reads them in place, and only reads them.
int map_file(thandle_t handle, void** base, toff_t* size) {
    auto& file = *static_cast<memory_file*>(handle);
    *base = const_cast<unsigned char*>(file.data);
    *size = file.size;
    return 1;
}

void unmap_nothing(thandle_t, void*, toff_t) {}

int keep_first_error(TIFF*, void* user_data, const char*, const char* format, va_list arguments) {
    auto& file = *static_cast<memory_file*>(user_data);
    if (file.first_error.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, arguments);
        file.first_error = text;
    }
    return 1;
}

int drop_warning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

// How many times its size a compression can make of its input at most, where it is bounded.
std::optional<std::uint64_t> largest_expansion(std::uint16_t compression) {
    switch (compression) {
    case COMPRESSION_NONE:
        return 1;
    case COMPRESSION_PACKBITS:
        return 64; // 2 bytes give a run of 128
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
        return 1032; // deflate's longest match for its shortest code
    case COMPRESSION_PIXARLOG:
        return 2 * 1032; // deflate's output, 16 bits a sample, widened to at most 32
    case COMPRESSION_LZW:
        return 4096; // a 9-bit code gives at most 4094 bytes
    case COMPRESSION_LZMA:
        // A range coder's likeliest bit costs 0.022 bits; a repeated match of 273 bytes takes
        // 14 of them: about 7100 times.
        return 16384;
    case COMPRESSION_ZSTD:
        return 32768; // a run-length block of 4 bytes gives 128 KiB
    default:
        return std::nullopt; // JPEG, fax coding, LERC and the rest: a few bytes may give any amount
    }
}

// A strip or tile may take this much however small the image: 256 x 256 pixels of four 16-bit
// samples, the tiles writers choose for any image.
// a * b, or the largest number where that overflows.
std::uint64_t product(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    return b != 0 && a > most / b ? most : a * b;
}

constexpr std::uint64_t small_buffer = std::uint64_t{1} << 20;

// The most memory that libtiff, or this module for a strip or tile, allocates at once.
std::uint64_t largest_allocation() {
    return std::min<std::uint64_t>(tollax::memory_ceiling() / 4,
                                   std::uint64_t(std::numeric_limits<tmsize_t>::max()));
}

std::uint16_t field16(TIFF* tiff, ttag_t tag) {
    std::uint16_t value = 0;
    TIFFGetFieldDefaulted(tiff, tag, &value);
    return value;
}

// The sample at index of a row of samples of the given size, as libtiff decodes it: 8 and 16
// bits in the machine's order, others packed from the most significant bit.
pixval sample_at(const unsigned char* row, std::size_t index, int bits) {
    if (bits == 8) return row[index];
    if (bits == 16) {
        std::uint16_t value;
        std::memcpy(&value, row + 2 * index, 2);
        return value;
    }
    const std::size_t first_bit = index * std::size_t(bits);
    const int skipped = int(first_bit % 8); // of the first byte, before the sample
    // The (at most three) bytes that hold the sample, from the most significant bit.
    std::uint32_t window = 0;
    for (int k = 0; k < 3; ++k)
        window = window << 8 | (k * 8 < skipped + bits ? row[first_bit / 8 + std::size_t(k)] : 0u);
    return (window >> (24 - skipped - bits)) & ((1u << bits) - 1);
}

// One strip's or tile's samples of one plane.
using plane_buffer = std::unique_ptr<unsigned char[]>;

enum class colour_kind { grey, inverted_grey, palette, rgb, cmyk, through_rgba };
enum class alpha_kind { none, associated, unassociated };

// An unsigned number of the given bytes at data, in the file's order.
std::uint64_t number_at(const unsigned char* data, int bytes, bool big_endian) {
    std::uint64_t value = 0;
    for (int k = 0; k < bytes; ++k)
        value |= std::uint64_t(data[k]) << 8 * (big_endian ? bytes - 1 - k : k);
    return value;
}

// Checks that the file holds the whole of the first directory that its header points to,
// where libtiff would only say that it cannot read a directory: a file cut short, most often,
// as writers put the directory after the image data.
void check_first_directory(const unsigned char* data, std::size_t size) {
    if (size < 4 || (data[0] != 'I' && data[0] != 'M')) return; // libtiff says what is wrong
    const bool big_endian = data[0] == 'M';
    const bool big_tiff = number_at(data + 2, 2, big_endian) == 43;
    // Where the header holds the directory's offset, and the sizes of the directory's parts:
    // its entry count, an entry and the next directory's offset.
    const std::size_t field = big_tiff ? 8 : 4;
    const int count_bytes = big_tiff ? 8 : 2, entry_bytes = big_tiff ? 20 : 12,
              offset_bytes = big_tiff ? 8 : 4;
    if (size < field + std::size_t(offset_bytes))
        throw decoding_failed("the TIFF data ends early, within its header", size);
    const std::uint64_t directory = number_at(data + field, offset_bytes, big_endian);
    if (directory > size || size - directory < std::uint64_t(count_bytes))
        throw decoding_failed("the first directory's offset is " + std::to_string(directory) +
                                  ": expected one within the TIFF data's " + std::to_string(size) +
                                  " bytes",
                              field);
    const std::uint64_t entries = number_at(data + directory, count_bytes, big_endian);
    const std::uint64_t rest = size - directory - std::uint64_t(count_bytes);
    if (entries > rest / std::uint64_t(entry_bytes) ||
        rest - entries * std::uint64_t(entry_bytes) < std::uint64_t(offset_bytes))
        throw decoding_failed("the TIFF data ends early, within its first directory", size);
}

class tiff_decoder final : public tollax::codec::decoder {
  public:
    tiff_decoder(const unsigned char* data, std::size_t size) : file_{data, size, 0, {}} {
        check_first_directory(data, size);
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        if (options == nullptr) throw std::bad_alloc();
        TIFFOpenOptionsSetErrorHandlerExtR(options, keep_first_error, &file_);
        TIFFOpenOptionsSetWarningHandlerExtR(options, drop_warning, nullptr);
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(largest_allocation()));
        tiff_ = TIFFClientOpenExt("TIFF", "r", &file_, read_bytes, write_nothing, seek,
                                  close_nothing, file_size, map_file, unmap_nothing, options);
        TIFFOpenOptionsFree(options);
        if (tiff_ == nullptr) fail("not a TIFF file libtiff reads");
        try {
            read_header();
        } catch (...) {
            TIFFClose(tiff_);
            throw;
        }
    }

    ~tiff_decoder() override { TIFFClose(tiff_); }

    tollax::codec::image_header header() const override {
        if (tollax::codec::swaps_width_and_height(orientation_))
            return {int(height_), int(width_), maxval_};
        return {int(width_), int(height_), maxval_};
    }

    void decode(pixel* out, tollax::codec::background_colour background,
                tollax::codec::progress&) override {
        const tollax::codec::oriented_rows placement(out, int(width_), int(height_), orientation_);
        backdrop_ = {tollax::codec::background_sample(background.r, maxval_),
                     tollax::codec::background_sample(background.g, maxval_),
                     tollax::codec::background_sample(background.b, maxval_)};
        if (colour_ == colour_kind::through_rgba)
            decode_through_rgba(placement);
        else if (TIFFIsTiled(tiff_))
            decode_tiles(placement);
        else
            decode_strips(placement);
        if (!file_.first_error.empty()) fail("");
    }

  private:
    [[noreturn]] void fail(const std::string& what,
                           std::optional<std::uint64_t> offset = std::nullopt) const {
        if (file_.first_error.empty()) throw decoding_failed("TIFF: " + what, offset);
        const std::string libtiff_words = "(libtiff: " + file_.first_error + ")";
        if (what.empty()) throw decoding_failed("cannot read the TIFF image " + libtiff_words);
        throw decoding_failed("TIFF: " + what + " " + libtiff_words, offset);
    }

    // Where the data of a strip or tile starts, when that lies within the file.
    std::optional<std::uint64_t> data_offset(std::uint32_t strile) const {
        int failed = 0;
        const std::uint64_t offset = TIFFGetStrileOffsetWithErr(tiff_, strile, &failed);
        if (failed || offset >= file_.size) return std::nullopt;
        return offset;
    }

    void read_header() {
        if (!TIFFGetField(tiff_, TIFFTAG_IMAGEWIDTH, &width_) ||
            !TIFFGetField(tiff_, TIFFTAG_IMAGELENGTH, &height_))
            fail("the image has no width or height");
        if (width_ == 0 || height_ == 0 ||
            width_ > std::uint32_t(std::numeric_limits<int>::max()) ||
            height_ > std::uint32_t(std::numeric_limits<int>::max()))
            fail("the image is " + std::to_string(width_) + " x " + std::to_string(height_) +
                 " pixels: expected 1 to 2147483647 each way");
        orientation_ = tollax::codec::known_orientation(field16(tiff_, TIFFTAG_ORIENTATION));
        bits_ = field16(tiff_, TIFFTAG_BITSPERSAMPLE);
        samples_ = field16(tiff_, TIFFTAG_SAMPLESPERPIXEL);
        separate_planes_ = field16(tiff_, TIFFTAG_PLANARCONFIG) == PLANARCONFIG_SEPARATE;
        std::uint16_t photometric = 0;
        if (!TIFFGetField(tiff_, TIFFTAG_PHOTOMETRIC, &photometric))
            photometric = samples_ >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
        const std::uint16_t compression = field16(tiff_, TIFFTAG_COMPRESSION);
        if (photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG) {
            TIFFSetField(tiff_, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
            photometric = PHOTOMETRIC_RGB;
        }
        int colour_samples = 1;
        switch (photometric) {
        case PHOTOMETRIC_MINISBLACK:
            colour_ = colour_kind::grey;
            break;
        case PHOTOMETRIC_MINISWHITE:
            colour_ = colour_kind::inverted_grey;
            break;
        case PHOTOMETRIC_PALETTE:
            colour_ = colour_kind::palette;
            break;
        case PHOTOMETRIC_RGB:
            colour_ = colour_kind::rgb, colour_samples = 3;
            break;
        case PHOTOMETRIC_SEPARATED:
            if (field16(tiff_, TIFFTAG_INKSET) != INKSET_CMYK)
                fail("the inks are not cyan, magenta, yellow and black");
            colour_ = colour_kind::cmyk, colour_samples = 4;
            break;
        default:
            colour_ = colour_kind::through_rgba;
            break;
        }
        const std::uint16_t format = field16(tiff_, TIFFTAG_SAMPLEFORMAT);
        if (format != SAMPLEFORMAT_UINT && format != SAMPLEFORMAT_VOID)
            fail("the samples are signed or floating-point numbers: expected unsigned integers");
        check_claimed_size(compression);
        if (colour_ == colour_kind::through_rgba) {
            char why[1024] = "";
            if (!TIFFRGBAImageOK(tiff_, why)) fail(why);
            maxval_ = 255;
            return;
        }
        if (bits_ < 1 || bits_ > 16)
            fail(std::to_string(bits_) + " bits a sample: expected 1 to 16");
        if (samples_ < colour_samples)
            fail(std::to_string(samples_) + " samples a pixel: expected at least " +
                 std::to_string(colour_samples));
        read_alpha(colour_samples);
        maxval_ = colour_ == colour_kind::palette ? 255 : pixval((1u << bits_) - 1);
        if (colour_ == colour_kind::palette) read_colour_map();
    }

    void read_alpha(int colour_samples) {
        std::uint16_t extra_count = 0;
        std::uint16_t* extra_types = nullptr;
        TIFFGetFieldDefaulted(tiff_, TIFFTAG_EXTRASAMPLES, &extra_count, &extra_types);
        alpha_sample_ = colour_samples;
        if (samples_ <= colour_samples) return;
        if (extra_count > 0 && extra_types[0] == EXTRASAMPLE_ASSOCALPHA)
            alpha_ = alpha_kind::associated;
        else if (extra_count > 0 && extra_types[0] == EXTRASAMPLE_UNASSALPHA)
            alpha_ = alpha_kind::unassociated;
        else if (extra_count == 0 && colour_ == colour_kind::rgb && samples_ == 4)
            alpha_ = alpha_kind::associated;
    }

    void read_colour_map() {
        std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (!TIFFGetField(tiff_, TIFFTAG_COLORMAP, &red, &green, &blue))
            fail("a palette image without a colour map");
        const std::size_t entries = std::size_t(1) << bits_;
        const bool eight_bit =
            std::all_of(red, red + entries, [](auto v) { return v < 256; }) &&
            std::all_of(green, green + entries, [](auto v) { return v < 256; }) &&
            std::all_of(blue, blue + entries, [](auto v) { return v < 256; });
        auto scaled = [&](std::uint16_t v) {
            return eight_bit ? pixval(v) : pixval((std::uint32_t(v) * 255 + 32767) / 65535);
        };
        palette_.resize(entries);
        for (std::size_t k = 0; k < entries; ++k)
            palette_[k] = {scaled(red[k]), scaled(green[k]), scaled(blue[k])};
    }

    // Refuses an image whose samples need more bytes than its compression could have made of
    // the whole file, or than its pixels take decoded where the compression's ratio has no
    // bound; and one whose strips or tiles take far more than the image's own samples.
    void check_claimed_size(std::uint16_t compression) {
        const std::uint64_t plane_bytes = product(TIFFScanlineSize64(tiff_), height_);
        const std::uint64_t samples_bytes = product(plane_bytes, separate_planes_ ? samples_ : 1);
        const std::uint64_t file_bytes = file_.size;
        if (const auto expansion = largest_expansion(compression)) {
            if (samples_bytes / *expansion > file_bytes)
                fail("the image's samples take " + std::to_string(samples_bytes) +
                     " bytes, more than its compression makes of a file of " +
                     std::to_string(file_bytes) + " bytes");
        } else {
            const std::uint64_t pixel_bytes =
                product(std::uint64_t(width_) * height_, sizeof(pixel));
            if (samples_bytes > pixel_bytes)
                fail("the image's samples take " + std::to_string(samples_bytes) +
                     " bytes, more than its pixels take decoded (" + std::to_string(pixel_bytes) +
                     " bytes), in a compression whose output its input does not bound");
        }
        const bool tiled = TIFFIsTiled(tiff_);
        const std::uint64_t piece_bytes = tiled ? TIFFTileSize64(tiff_) : TIFFStripSize64(tiff_);
        const std::uint64_t most = std::max(plane_bytes, small_buffer);
        if (piece_bytes > most) {
            std::uint32_t tile_width = 0, tile_height = 0;
            TIFFGetField(tiff_, TIFFTAG_TILEWIDTH, &tile_width);
            TIFFGetField(tiff_, TIFFTAG_TILELENGTH, &tile_height);
            fail(std::string(tiled ? "tiles of " + std::to_string(tile_width) + " x " +
                                         std::to_string(tile_height) + " pixels"
                                   : "strips") +
                 " take " + std::to_string(piece_bytes) +
                 " bytes each, far more than the image of " + std::to_string(width_) + " x " +
                 std::to_string(height_) + " pixels: expected at most " + std::to_string(most));
        }
    }

    // The pixels of a rectangle of the stored image whose rows of samples are in one buffer
    // per plane, row_bytes apart.
    void place(const tollax::codec::oriented_rows& placement,
               const std::vector<plane_buffer>& planes, std::size_t row_bytes, std::uint32_t left,
               std::uint32_t top, std::uint32_t columns, std::uint32_t rows) const {
        const std::ptrdiff_t step = placement.step();
        pixval sample[16];
        const int taken = used_samples();
        for (std::uint32_t r = 0; r < rows; ++r) {
            pixel* target = placement.row_start(int(top + r)) + std::ptrdiff_t(left) * step;
            for (std::uint32_t c = 0; c < columns; ++c, target += step) {
                for (int s = 0; s < taken; ++s)
                    sample[s] =
                        separate_planes_
                            ? sample_at(planes[std::size_t(s)].get() + r * row_bytes, c, bits_)
                            : sample_at(planes[0].get() + r * row_bytes,
                                        std::size_t(c) * samples_ + std::size_t(s), bits_);
                *target = pixel_of(sample);
            }
        }
    }

    pixel pixel_of(const pixval* sample) const {
        const pixval top = maxval_;
        const pixval sample_top = pixval((1u << bits_) - 1);
        pixel colour;
        switch (colour_) {
        case colour_kind::grey:
            colour = {sample[0], sample[0], sample[0]};
            break;
        case colour_kind::inverted_grey:
            colour = {top - sample[0], top - sample[0], top - sample[0]};
            break;
        case colour_kind::palette:
            colour = palette_[sample[0]];
            break;
        case colour_kind::cmyk: {
            auto channel = [&](int k) {
                return pixval((std::uint64_t(top - sample[k]) * (top - sample[3]) + top / 2) / top);
            };
            colour = {channel(0), channel(1), channel(2)};
            break;
        }
        default:
            colour = {sample[0], sample[1], sample[2]};
            break;
        }
        if (alpha_ == alpha_kind::none) return colour;
        const pixval alpha =
            pixval((std::uint64_t(sample[alpha_sample_]) * top + sample_top / 2) / sample_top);
        if (alpha_ == alpha_kind::unassociated)
            return {tollax::codec::composite(colour.r, alpha, backdrop_.r, top),
                    tollax::codec::composite(colour.g, alpha, backdrop_.g, top),
                    tollax::codec::composite(colour.b, alpha, backdrop_.b, top)};
        auto over = [&](pixval premultiplied, pixval backdrop) {
            const std::uint64_t sum =
                std::uint64_t(premultiplied) * top + std::uint64_t(backdrop) * (top - alpha);
            return std::min(top, pixval((sum + top / 2) / top));
        };
        return {over(colour.r, backdrop_.r), over(colour.g, backdrop_.g),
                over(colour.b, backdrop_.b)};
    }

    // The samples of a pixel that make its colour: the colour samples and any alpha.
    int used_samples() const {
        return std::min<int>(samples_,
                             alpha_ == alpha_kind::none ? alpha_sample_ : alpha_sample_ + 1);
    }

    // A buffer of the given size for each plane read: one for contiguous samples, one for each
    // used sample in separate planes. Left as allocated: libtiff writes each before it is read,
    // and the memory of what it does not write is never taken.
    std::vector<plane_buffer> plane_buffers(std::uint64_t bytes) const {
        const std::uint64_t planes = separate_planes_ ? std::uint64_t(used_samples()) : 1;
        if (bytes == 0 || bytes > largest_allocation() / planes)
            fail("strips or tiles of " + std::to_string(bytes) + " bytes: expected 1 to " +
                 std::to_string(largest_allocation() / planes));
        std::vector<plane_buffer> buffers;
        for (std::uint64_t p = 0; p < planes; ++p)
            buffers.push_back(std::make_unique_for_overwrite<unsigned char[]>(std::size_t(bytes)));
        return buffers;
    }

    void decode_strips(const tollax::codec::oriented_rows& placement) {
        std::uint32_t rows_per_strip = height_;
        TIFFGetFieldDefaulted(tiff_, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
        rows_per_strip = std::clamp<std::uint32_t>(rows_per_strip, 1, height_);
        const std::uint64_t strip_bytes = TIFFStripSize64(tiff_);
        const std::size_t row_bytes = std::size_t(TIFFScanlineSize64(tiff_));
        auto planes = plane_buffers(strip_bytes);
        const std::uint32_t strips_per_plane = (height_ - 1) / rows_per_strip + 1;
        for (std::uint32_t strip = 0; strip < strips_per_plane; ++strip) {
            const std::uint32_t top = strip * rows_per_strip;
            const std::uint32_t rows = std::min(rows_per_strip, height_ - top);
            for (std::size_t p = 0; p < planes.size(); ++p) {
                const std::uint32_t index = std::uint32_t(p) * strips_per_plane + strip;
                const tmsize_t got =
                    TIFFReadEncodedStrip(tiff_, index, planes[p].get(), tmsize_t(strip_bytes));
                if (got < 0 || std::uint64_t(got) < std::uint64_t(rows) * row_bytes)
                    fail("strip " + std::to_string(strip) + " cannot be read", data_offset(index));
            }
            place(placement, planes, row_bytes, 0, top, width_, rows);
        }
    }

    void decode_tiles(const tollax::codec::oriented_rows& placement) {
        std::uint32_t tile_width = 0, tile_height = 0;
        TIFFGetField(tiff_, TIFFTAG_TILEWIDTH, &tile_width);
        TIFFGetField(tiff_, TIFFTAG_TILELENGTH, &tile_height);
        if (tile_width == 0 || tile_height == 0) fail("the tiles have no size");
        const std::uint64_t tile_bytes = TIFFTileSize64(tiff_);
        const std::size_t row_bytes = std::size_t(TIFFTileRowSize64(tiff_));
        auto planes = plane_buffers(tile_bytes);
        for (std::uint64_t top = 0; top < height_; top += tile_height)
            for (std::uint64_t left = 0; left < width_; left += tile_width) {
                for (std::size_t p = 0; p < planes.size(); ++p)
                    if (TIFFReadTile(tiff_, planes[p].get(), std::uint32_t(left),
                                     std::uint32_t(top), 0, std::uint16_t(p)) < 0)
                        fail("the tile at " + std::to_string(left) + "," + std::to_string(top) +
                                 " cannot be read",
                             data_offset(TIFFComputeTile(tiff_, std::uint32_t(left),
                                                         std::uint32_t(top), 0, std::uint16_t(p))));
                place(placement, planes, row_bytes, std::uint32_t(left), std::uint32_t(top),
                      std::uint32_t(std::min<std::uint64_t>(tile_width, width_ - left)),
                      std::uint32_t(std::min<std::uint64_t>(tile_height, height_ - top)));
            }
    }

    // libtiff's RGBA reader, which premultiplies any alpha, with the rows as stored.
    void decode_through_rgba(const tollax::codec::oriented_rows& placement) {
        char why[1024] = "";
        TIFFRGBAImage image{};
        if (!TIFFRGBAImageBegin(&image, tiff_, 1, why)) fail(why);
        image.req_orientation = image.orientation;
        std::vector<std::uint32_t> raster;
        try {
            raster.resize(std::size_t(width_) * height_);
        } catch (...) {
            TIFFRGBAImageEnd(&image);
            throw;
        }
        const int got = TIFFRGBAImageGet(&image, raster.data(), width_, height_);
        TIFFRGBAImageEnd(&image);
        if (!got) fail("the image cannot be read");
        const std::ptrdiff_t step = placement.step();
        for (std::uint32_t y = 0; y < height_; ++y) {
            pixel* target = placement.row_start(int(y));
            const std::uint32_t* source = raster.data() + std::size_t(y) * width_;
            for (std::uint32_t x = 0; x < width_; ++x, target += step) {
                const std::uint32_t abgr = source[x];
                const pixval alpha = TIFFGetA(abgr);
                auto over = [&](pixval premultiplied, pixval backdrop) {
                    return std::min<pixval>(255,
                                            premultiplied + (backdrop * (255 - alpha) + 127) / 255);
                };
                *target = {over(TIFFGetR(abgr), backdrop_.r), over(TIFFGetG(abgr), backdrop_.g),
                           over(TIFFGetB(abgr), backdrop_.b)};
            }
        }
    }

    memory_file file_;
    TIFF* tiff_ = nullptr;
    std::uint32_t width_ = 0, height_ = 0;
    int orientation_ = 1;
    std::uint16_t bits_ = 8, samples_ = 1;
    bool separate_planes_ = false;
    colour_kind colour_ = colour_kind::grey;
    alpha_kind alpha_ = alpha_kind::none;
    int alpha_sample_ = 1;
    pixval maxval_ = 255;
    std::vector<pixel> palette_;
    pixel backdrop_{};
};

} // namespace

extern "C" tollax::codec::decoder* tollax_open_decoder(const unsigned char* data,
                                                       std::size_t size) {
    return new tiff_decoder(data, size);
}
