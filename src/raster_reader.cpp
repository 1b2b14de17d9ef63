// SPDX-License-Identifier: MIT
#include "raster_reader.h"

#include "message_parts.h"
#include "raster_layout.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <string>

using std::to_string;

namespace {

// Takes its text from errno, so it has to be called straight after the stdio call that failed,
// before another call can change errno.
[[noreturn]] void fail_reading() {
    throw raster_error("cannot read: " + std::string(std::strerror(errno)));
}

unsigned big_endian_16(const unsigned char* bytes) {
    return unsigned(bytes[0]) << 8 | bytes[1];
}

// Reads up to size bytes; fewer only at the end of the input.
std::size_t read_bytes(std::FILE* input, unsigned char* to, std::size_t size) {
    const std::size_t got = std::fread(to, 1, size, input);
    // A short count alone is no error here: the callers turn it into a message saying what was cut
    // off and where. A stream error is told apart by ferror and reported at once.
    if (got < size && std::ferror(input)) fail_reading();
    return got;
}

} // namespace

// The order matters: the header gives the depth, which decides whether a palette follows, and the
// width, from which the row buffer is sized. Afterwards the stream stands at the first row and
// offset_ holds the bytes consumed so far.
raster_reader::raster_reader(std::FILE* input) : input_(input) {
    read_header();
    if (bits_per_pixel_ == 8) read_palette();
    stored_row_size_ = raster_row_size(std::size_t(width_), bits_per_pixel_);
    stored_row_.resize(stored_row_size_);
}

void raster_reader::read_header() {
    unsigned char header[raster_header_size];
    const std::size_t got = read_bytes(input_, header, sizeof header);
    offset_ = got;
    const unsigned char* signature = header + raster_signature_offset;
    const unsigned char* byte_order = header + raster_byte_order_offset;
    // Checked before the length, so that a short file of another kind is reported as not being a
    // raster rather than as a truncated one. The test on got keeps the comparison to bytes that
    // were really read.
    if (got >= raster_signature_size &&
        !std::equal(signature, signature + raster_signature_size, raster_leading_bytes))
        throw raster_error("not an Interleaf raster: the signature is " +
                           hex_bytes(signature, raster_signature_size) + ", expected " +
                           hex_bytes(raster_leading_bytes, raster_signature_size) +
                           at(raster_signature_offset));
    // Past this check the whole array is filled, so the fields below can be read in any order.
    if (got < sizeof header)
        throw raster_error("the header ends after " + to_string(got) + " of its " +
                           to_string(raster_header_size) + " bytes" + at(got));

    const unsigned version = big_endian_16(header + raster_version_offset);
    if (version != raster_version)
        throw raster_error("the version is " + to_string(version) + ", expected " +
                           to_string(raster_version) + at(raster_version_offset));
    // The raster's integers are big-endian; this mark says so.
    if (!std::equal(byte_order, byte_order + raster_byte_order_size,
                    raster_leading_bytes + raster_byte_order_offset))
        throw raster_error(
            "the byte-order mark is " + hex_bytes(byte_order, raster_byte_order_size) +
            ", expected " +
            hex_bytes(raster_leading_bytes + raster_byte_order_offset, raster_byte_order_size) +
            at(raster_byte_order_offset));
    const unsigned depth = big_endian_16(header + raster_depth_offset);
    if (depth != 1 && depth != 8 && depth != 24)
        throw raster_error("the depth is " + to_string(depth) +
                           " bits per pixel, expected 1, 8 or 24" + at(raster_depth_offset));
    bits_per_pixel_ = int(depth);
    const unsigned kind = header[raster_kind_offset];
    if (kind != raster_kind(bits_per_pixel_))
        throw raster_error("the kind is 0x" + hex(kind) + ", expected 0x" +
                           hex(raster_kind(bits_per_pixel_)) + " at " + to_string(bits_per_pixel_) +
                           (bits_per_pixel_ == 1 ? " bit" : " bits") + " per pixel" +
                           at(raster_kind_offset));
    // Both come from 16-bit fields, so they lie in 0 to 65535 and fit an int. Zero is accepted
    // here, and the row code copes with a width of 0.
    width_ = int(big_endian_16(header + raster_width_offset));
    height_ = int(big_endian_16(header + raster_height_offset));
    // At other depths the field is ignored and colour_count_ stays 0.
    if (bits_per_pixel_ == 8) {
        const unsigned count = big_endian_16(header + raster_colour_count_offset);
        if (count > raster_palette_colours)
            throw raster_error("the colour count is " + to_string(count) + ", expected at most " +
                               to_string(raster_palette_colours) + at(raster_colour_count_offset));
        colour_count_ = int(count);
    }
}

void raster_reader::read_palette() {
    unsigned char runs[raster_palette_size];
    const std::size_t got = read_bytes(input_, runs, sizeof runs);
    if (got < sizeof runs)
        throw raster_error("the palette ends after " + to_string(got) + " of its " +
                           to_string(raster_palette_size) + " bytes" + at(offset_ + got));
    offset_ += got;
    // The palette is stored as all the reds, then all the greens, then all the blues; entry i
    // gathers bytes i, 256 + i and 512 + i. The five zero bytes after them let read_row combine
    // two entries with an OR.
    for (int i = 0; i < raster_palette_colours; ++i) {
        const unsigned char rgb[8] = {runs[i], runs[raster_palette_colours + i],
                                      runs[2 * raster_palette_colours + i]};
        std::memcpy(&palette_[std::size_t(i)], rgb, sizeof rgb);
    }
}

std::size_t raster_reader::pnm_row_size() const {
    const auto width = std::size_t(width_);
    return bits_per_pixel_ == 1 ? (width + 7) / 8 : 3 * width;
}

// Expects offset_ at the start of the incomplete row and rows_read_ as the number of complete rows
// before it; got is what is present of the row itself.
void raster_reader::fail_short_row(std::size_t got) const {
    throw raster_error("the pixel data ends in row " + to_string(rows_read_ + 1) + " of " +
                       to_string(height_) + ", after " + to_string(got) + " of its " +
                       to_string(stored_row_size_) + " bytes" + at(offset_ + got));
}

void raster_reader::read_stored_row() {
    const std::size_t got = read_bytes(input_, stored_row_.data(), stored_row_size_);
    // offset_ and rows_read_ move on only after a complete row, as fail_short_row needs them.
    if (got < stored_row_size_) fail_short_row(got);
    offset_ += got;
    ++rows_read_;
}

// Of the row just read.
void raster_reader::check_colour_indices() const {
    const unsigned char* indices = stored_row_.data();
    // Stops at the width, so a padding byte in the stored row is not taken for an index.
    const unsigned char* end = indices + width_;
    // The largest index first: one quick pass that the compiler vectorises.
    if (width_ == 0 || *std::max_element(indices, end) < colour_count_) return;
    // The largest index need not be the first bad one: with 4 colours, the row 1, 5, 9 has the
    // maximum 9, but the message names 5 in column 2.
    const unsigned char* bad =
        std::find_if(indices, end, [this](unsigned char index) { return index >= colour_count_; });
    const auto column = bad - indices;
    throw raster_error("colour index " + to_string(*bad) + " in row " + to_string(rows_read_) +
                       ", column " + to_string(column + 1) + " is not below the colour count " +
                       to_string(colour_count_) +
                       at(offset_ - stored_row_size_ + std::uint64_t(column)));
}

void raster_reader::check_pixel_data() {
    // The current position is taken as that of the first row, so this must run before read_row. It
    // can differ from offset_, which counts from the raster's start rather than the stream's.
    const long first_row_at = std::ftell(input_);
    if (first_row_at < 0) fail_reading();
    const std::uint64_t first_row_offset = offset_;
    // With a full palette of 256 colours a byte cannot be out of range, so the length alone
    // decides, as it does at 1 and 24 bits.
    if (bits_per_pixel_ == 8 && colour_count_ < raster_palette_colours) {
        // The indices must be read to be checked.
        while (rows_read_ < height_) {
            read_stored_row();
            check_colour_indices();
        }
    } else {
        if (std::fseek(input_, 0, SEEK_END) != 0) fail_reading();
        const long end = std::ftell(input_);
        if (end < 0) fail_reading();
        // An end before the current position counts as 0 bytes instead of wrapping round to a huge
        // unsigned number.
        const auto available = std::uint64_t(end - std::min(end, first_row_at));
        if (available < std::uint64_t(height_) * stored_row_size_) {
            // Sets the state that reading row by row would have reached. With rows of 6 bytes and
            // 20 bytes left, 3 rows are complete and the message names row 4, after 2 of its 6
            // bytes.
            rows_read_ = int(available / stored_row_size_);
            offset_ += std::uint64_t(rows_read_) * stored_row_size_;
            fail_short_row(std::size_t(available % stored_row_size_));
        }
    }
    if (std::fseek(input_, first_row_at, SEEK_SET) != 0) fail_reading();
    offset_ = first_row_offset;
    rows_read_ = 0;
}

// The caller counts the rows: rows_read_ is not compared with height_ here.
void raster_reader::read_row(unsigned char* pnm_row) {
    read_stored_row();
    if (width_ == 0) return;
    const unsigned char* stored = stored_row_.data();
    const auto width = std::size_t(width_);
    if (bits_per_pixel_ == 1) {
        // The stored bits are the PBM row; the bits beyond the width are cleared.
        const std::size_t size = pnm_row_size();
        std::memcpy(pnm_row, stored, size);
        // Keeps the top width % 8 bits of the last byte: at width 10, 0xFF00 >> 2 is 0x3FC0, whose
        // low byte 0xC0 keeps two pixels.
        if (width % 8 != 0) pnm_row[size - 1] &= static_cast<unsigned char>(0xFF00 >> width % 8);
    } else if (bits_per_pixel_ == 8) {
        check_colour_indices();
        // Two pixels a store: the second entry moved three bytes on in memory, and eight
        // bytes stored, the last two overwritten by the next pair.
        std::size_t x = 0;
        // The bound keeps the 8-byte store inside the row, as 3x + 8 is below 3 * width. At width
        // 5 the pairs start at pixels 0 and 2, and pixel 4 is left to the loop below, which copies
        // exactly 3 bytes.
        for (; x + 3 <= width; x += 2) {
            const std::uint64_t second = palette_[stored[x + 1]];
            // Moving towards higher addresses is a left shift on a little-endian machine and a
            // right shift on a big-endian one.
            const std::uint64_t pair =
                palette_[stored[x]] |
                (std::endian::native == std::endian::little ? second << 24 : second >> 24);
            std::memcpy(pnm_row + 3 * x, &pair, sizeof pair);
        }
        for (; x < width; ++x)
            std::memcpy(pnm_row + 3 * x, &palette_[stored[x]], 3);
    } else {
        // Each plane carries its own padding, so the planes are found from the stored size and not
        // from the width.
        const std::size_t plane_size = stored_row_size_ / 3;
        const unsigned char* red = stored;
        const unsigned char* green = red + plane_size;
        const unsigned char* blue = green + plane_size;
        for (std::size_t x = 0; x < width; ++x) {
            pnm_row[3 * x] = red[x];
            pnm_row[3 * x + 1] = green[x];
            pnm_row[3 * x + 2] = blue[x];
        }
    }
}

std::array<unsigned char, 3> raster_reader::palette_colour(int index) const {
    std::array<unsigned char, 3> rgb{};
    // The colour is the first three bytes in memory, so copying bytes works in either byte order.
    // The index is not checked against colour_count_; entries beyond it hold what the file's
    // palette has there.
    std::memcpy(rgb.data(), &palette_[std::size_t(index)], rgb.size());
    return rgb;
}
