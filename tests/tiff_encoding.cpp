// SPDX-License-Identifier: MIT
#include "tiff_encoding.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <tiffio.h>
#include <utility>

namespace {

// The file being written, growing as libtiff writes and seeks.
struct growing_file {
    // Grows only in write_bytes, so its length is the file size that size_of and SEEK_END report.
    std::string bytes;
    // May lie beyond the end of bytes after a seek; the next write then fills the gap.
    std::size_t position = 0;
};

tmsize_t read_back(thandle_t handle, void* buffer, tmsize_t count) {
    auto& file = *static_cast<growing_file*>(handle);
    // Clamping the position keeps the unsigned subtraction from wrapping: with 10 bytes and
    // position 12, 10 - 10 leaves 0 available, and the read reports 0 bytes.
    const std::size_t available = file.bytes.size() - std::min(file.position, file.bytes.size());
    const std::size_t taken = std::min(available, std::size_t(count));
    std::memcpy(buffer, file.bytes.data() + file.position, taken);
    file.position += taken;
    return tmsize_t(taken);
}

tmsize_t write_bytes(thandle_t handle, void* buffer, tmsize_t count) {
    auto& file = *static_cast<growing_file*>(handle);
    // Only a write that ends past the current end grows the file: 8 bytes, position 6 and count 4
    // give 10. Writes inside it overwrite in place, and resize zero-fills any gap left by a seek.
    if (file.bytes.size() < file.position + std::size_t(count))
        file.bytes.resize(file.position + std::size_t(count));
    std::memcpy(file.bytes.data() + file.position, buffer, std::size_t(count));
    file.position += std::size_t(count);
    return count;
}

toff_t seek(thandle_t handle, toff_t offset, int whence) {
    auto& file = *static_cast<growing_file*>(handle);
    // Stays 0 for SEEK_SET, where the offset is already absolute.
    std::size_t base = 0;
    if (whence == SEEK_CUR) base = file.position;
    if (whence == SEEK_END) base = file.bytes.size();
    // toff_t is unsigned, so a negative offset arrives as a huge value and the wrapping sum still
    // moves backwards.
    file.position = base + std::size_t(offset);
    return file.position;
}

// The growing_file belongs to encode_tiff, which still needs its bytes after the close, so nothing
// is released here.
int close_nothing(thandle_t) {
    return 0;
}
toff_t size_of(thandle_t handle) {
    return static_cast<growing_file*>(handle)->bytes.size();
}
// Returning 0 tells libtiff that the file cannot be mapped, so it goes through read_back instead.
int map_nothing(thandle_t, void**, toff_t*) {
    return 0;
}
void unmap_nothing(thandle_t, void*, toff_t) {}

// Samples packed as libtiff takes them: 8 and 16 bits in the machine's order, others from the
// most significant bit, each row from a byte boundary.
class row_packer {
  public:
    explicit row_packer(int bits) : bits_(bits) {}
    // Appends the low bits_ bits of the sample. Two 12-bit samples 0xABC and 0xDEF become the
    // bytes AB CD EF.
    void put(std::uint16_t sample) {
        if (bits_ == 16) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(&sample);
            row_.insert(row_.end(), bytes, bytes + 2);
            return;
        }
        for (int bit = bits_ - 1; bit >= 0; --bit) {
            // A fresh zero byte starts at every eighth bit, so back() is the byte being filled and
            // only the 1 bits need setting.
            if (used_ % 8 == 0) row_.push_back(0);
            if (sample >> bit & 1) row_.back() |= std::uint8_t(0x80 >> used_ % 8);
            ++used_;
        }
    }
    // Fills the rest of the row with zeros; a row longer than bytes would be cut.
    void pad_to(std::size_t bytes) { row_.resize(bytes, 0); }
    std::vector<unsigned char> take() {
        // Reset together with the row: a leftover count such as 3 would make the next put call
        // back() on an empty row.
        used_ = 0;
        return std::exchange(row_, {});
    }

  private:
    int bits_;
    // Bits put in the current row; the 16-bit path leaves it alone.
    int used_ = 0;
    std::vector<unsigned char> row_;
};

} // namespace

std::string encode_tiff(const tiff_layout& layout, const std::vector<std::uint16_t>& samples) {
    const std::size_t per_row = std::size_t(layout.width) * std::size_t(layout.samples);
    if (samples.size() != per_row * std::size_t(layout.height))
        throw std::invalid_argument("encode_tiff: the samples do not fill the image");
    // libtiff keeps this object's address, so it has to outlive the TIFFClose below.
    growing_file file;
    TIFF* tiff = TIFFClientOpen("test", "w", &file, read_back, write_bytes, seek, close_nothing,
                                size_of, map_nothing, unmap_nothing);
    if (tiff == nullptr) throw std::runtime_error("encode_tiff: libtiff cannot write");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, std::uint32_t(layout.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, std::uint32_t(layout.height));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, std::uint16_t(layout.bits));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(layout.samples));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, std::uint16_t(layout.photometric));
    TIFFSetField(
        tiff, TIFFTAG_PLANARCONFIG,
        std::uint16_t(layout.separate_planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG));
    // Set before the JPEG fields, which libtiff accepts only once the JPEG codec is chosen.
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, std::uint16_t(layout.compression));
    if (layout.jpeg_quality > 0) {
        // Replaces the photometric set above: the file says YCbCr, while JPEGCOLORMODE_RGB lets
        // the strips be handed over as RGB for the codec to convert.
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, std::uint16_t(PHOTOMETRIC_YCBCR));
        TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, layout.jpeg_quality);
        TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    // Samples given as YCbCr are given for every pixel.
    if (layout.photometric == PHOTOMETRIC_YCBCR)
        TIFFSetField(tiff, TIFFTAG_YCBCRSUBSAMPLING, std::uint16_t(1), std::uint16_t(1));
    if (!layout.extra_samples.empty())
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, std::uint16_t(layout.extra_samples.size()),
                     layout.extra_samples.data());
    if (layout.orientation != 0)
        TIFFSetField(tiff, TIFFTAG_ORIENTATION, std::uint16_t(layout.orientation));
    if (layout.sample_format != 0)
        TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, std::uint16_t(layout.sample_format));
    if (!layout.colour_map.empty()) {
        // The map is three runs of equal length: 12 values give 4 entries, with red from 0, green
        // from 4 and blue from 8.
        const std::size_t entries = layout.colour_map.size() / 3;
        TIFFSetField(tiff, TIFFTAG_COLORMAP, layout.colour_map.data(),
                     layout.colour_map.data() + entries, layout.colour_map.data() + 2 * entries);
    }
    const int planes = layout.separate_planes ? layout.samples : 1;
    // The samples of plane p in row y, columns [left, left + columns), packed.
    auto packed = [&](int y, int left, int columns, int p, std::size_t row_bytes) {
        // A new packer for each row makes it start on a byte boundary.
        row_packer packer(layout.bits);
        for (int x = left; x < left + columns; ++x) {
            // The index of the pixel's first sample. With width 21 and 3 samples, x = 5 in row 2
            // starts at 2 * 63 + 15 = 141.
            const std::size_t first = std::size_t(y) * per_row + std::size_t(x * layout.samples);
            if (layout.separate_planes)
                packer.put(samples[first + std::size_t(p)]);
            else
                for (int s = 0; s < layout.samples; ++s)
                    packer.put(samples[first + std::size_t(s)]);
        }
        packer.pad_to(row_bytes);
        return packer.take();
    };
    bool written = true;
    if (layout.tile_size > 0) {
        const int size = layout.tile_size;
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, std::uint32_t(size));
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, std::uint32_t(size));
        // Asked for only now, because it depends on the tile width, bits, samples and plane
        // arrangement set before.
        const std::size_t row_bytes = std::size_t(TIFFTileRowSize(tiff));
        for (int p = 0; p < planes; ++p)
            for (int top = 0; top < layout.height; top += size)
                for (int left = 0; left < layout.width; left += size) {
                    // Tiles are written whole, so whatever lies below the image stays zero: at
                    // height 18 and size 16, the lower tiles hold 2 image rows.
                    std::vector<unsigned char> tile(std::size_t(TIFFTileSize(tiff)), 0);
                    // Partial at the right edge: width 21 leaves 5 columns for the tile at 16, and
                    // packed pads them to row_bytes.
                    const int columns = std::min(size, layout.width - left);
                    for (int r = 0; r < size && top + r < layout.height; ++r) {
                        const auto row = packed(top + r, left, columns, p, row_bytes);
                        std::copy(row.begin(), row.end(),
                                  tile.begin() + std::ptrdiff_t(r) * std::ptrdiff_t(row_bytes));
                    }
                    // A failure is only recorded, so that control still reaches TIFFClose.
                    written &= TIFFWriteTile(tiff, tile.data(), std::uint32_t(left),
                                             std::uint32_t(top), 0, std::uint16_t(p)) >= 0;
                }
    } else {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, std::uint32_t(layout.rows_per_strip));
        const std::size_t row_bytes = std::size_t(TIFFScanlineSize(tiff));
        // Rounds up, so 18 rows in strips of 7 make 3 strips, the last of 4 rows. rows_per_strip
        // must be positive here, as it is the divisor.
        const int strips = (layout.height + layout.rows_per_strip - 1) / layout.rows_per_strip;
        for (int p = 0; p < planes; ++p)
            for (int strip = 0; strip < strips; ++strip) {
                std::vector<unsigned char> bytes;
                for (int y = strip * layout.rows_per_strip;
                     y < std::min(layout.height, (strip + 1) * layout.rows_per_strip); ++y) {
                    const auto row = packed(y, 0, layout.width, p, row_bytes);
                    bytes.insert(bytes.end(), row.begin(), row.end());
                }
                // Strips are numbered plane after plane: with 4 strips to a plane, strip 2 of
                // plane 1 is number 6.
                written &= TIFFWriteEncodedStrip(tiff, std::uint32_t(p * strips + strip),
                                                 bytes.data(), tmsize_t(bytes.size())) >= 0;
            }
    }
    // Comes after the image data because the directory records where each strip or tile landed and
    // its size.
    written &= TIFFWriteDirectory(tiff) == 1;
    // Closed before the check, so the handle is released on failure too.
    TIFFClose(tiff);
    if (!written) throw std::runtime_error("encode_tiff: libtiff failed to write the image");
    return file.bytes;
}
