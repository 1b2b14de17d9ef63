// SPDX-License-Identifier: MIT
// The Interleaf raster decoder: the header, the palette and the rows (raster_layout.h), each
// checked as it is taken, and the current row given as RGB, bits or colour indices.
#include "internal.h"
#include "memory/image_limits.h"
#include "raster_decoding.h"
#include "raster_layout.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

namespace tollax {
namespace {

using std::to_string;

unsigned big_endian_16(const unsigned char* bytes) {
    return unsigned(bytes[0]) << 8 | bytes[1];
}

// A byte as two upper-case hexadecimal digits: "4F".
std::string hex(unsigned byte) {
    constexpr char digits[] = "0123456789ABCDEF";
    return {digits[byte >> 4 & 15], digits[byte & 15]};
}

// A run of bytes, separated by spaces: "89 4F 50 53".
std::string hex_bytes(const unsigned char* bytes, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i != 0) text += ' ';
        text += hex(bytes[i]);
    }
    return text;
}

} // namespace

void raster_decoding::check_signature(const unsigned char* bytes, std::size_t got) const {
    const unsigned char* signature = bytes + raster_signature_offset;
    if (got >= std::size_t(raster_signature_size) &&
        !std::equal(signature, signature + raster_signature_size, raster_leading_bytes))
        fail("not an Interleaf raster: the signature is " +
                 hex_bytes(signature, raster_signature_size) + ", expected " +
                 hex_bytes(raster_leading_bytes, raster_signature_size),
             raster_signature_offset);
}

void raster_decoding::take_header(const unsigned char* bytes) {
    check_signature(bytes, raster_header_size);
    const unsigned version = big_endian_16(bytes + raster_version_offset);
    if (version != raster_version)
        fail("the version is " + to_string(version) + ", expected " + to_string(raster_version),
             raster_version_offset);
    // The raster's integers are big-endian; this mark says so.
    const unsigned char* byte_order = bytes + raster_byte_order_offset;
    const unsigned char* expected_order = raster_leading_bytes + raster_byte_order_offset;
    if (!std::equal(byte_order, byte_order + raster_byte_order_size, expected_order))
        fail("the byte-order mark is " + hex_bytes(byte_order, raster_byte_order_size) +
                 ", expected " + hex_bytes(expected_order, raster_byte_order_size),
             raster_byte_order_offset);
    const unsigned depth = big_endian_16(bytes + raster_depth_offset);
    if (depth != 1 && depth != 8 && depth != 24)
        fail("the depth is " + to_string(depth) + " bits per pixel, expected 1, 8 or 24",
             raster_depth_offset);
    const int bits_per_pixel = int(depth);
    const unsigned kind = bytes[raster_kind_offset];
    if (kind != raster_kind(bits_per_pixel))
        fail("the kind is 0x" + hex(kind) + ", expected 0x" + hex(raster_kind(bits_per_pixel)) +
                 " at " + to_string(bits_per_pixel) + (bits_per_pixel == 1 ? " bit" : " bits") +
                 " per pixel",
             raster_kind_offset);
    int colour_count = 0;
    if (bits_per_pixel == 8) {
        const unsigned count = big_endian_16(bytes + raster_colour_count_offset);
        if (count > raster_palette_colours)
            fail("the colour count is " + to_string(count) + ", expected at most " +
                     to_string(raster_palette_colours),
                 raster_colour_count_offset);
        colour_count = int(count);
    }
    const int width = int(big_endian_16(bytes + raster_width_offset));
    const int height = int(big_endian_16(bytes + raster_height_offset));
    try {
        pixels_within_limits(width, height, limit, image_bytes_per_pixel);
    } catch (const input_error& e) {
        throw input_error(e.what(), name, e.offset());
    }
    header = {width, height, bits_per_pixel, colour_count};
    offset = raster_header_size;
    if (bits_per_pixel == 8)
        next = raster_step::palette;
    else
        start_rows();
}

void raster_decoding::take_palette(const unsigned char* bytes) {
    for (int i = 0; i < raster_palette_colours; ++i) {
        const unsigned char rgb[8] = {bytes[i], bytes[raster_palette_colours + i],
                                      bytes[2 * raster_palette_colours + i]};
        std::memcpy(&palette[std::size_t(i)], rgb, sizeof rgb);
    }
    offset += raster_palette_size;
    start_rows();
}

void raster_decoding::start_rows() {
    row_size = raster_row_size(std::size_t(header.width), header.bits_per_pixel);
    row.resize(row_size);
    next = header.height > 0 ? raster_step::row : raster_step::done;
}

void raster_decoding::take_row(const unsigned char* bytes) {
    if (bytes != row.data() && row_size != 0) std::memcpy(row.data(), bytes, row_size);
    ++rows_taken;
    if (header.bits_per_pixel == 8) check_colour_indices();
    offset += row_size;
    if (rows_taken == header.height) next = raster_step::done;
}

// Of the row just taken, whose offset is not yet counted.
void raster_decoding::check_colour_indices() const {
    const unsigned char* indices = row.data();
    const unsigned char* end = indices + header.width;
    const int count = header.colour_count;
    // The largest index first: one quick pass that the compiler vectorises.
    if (header.width == 0 || *std::max_element(indices, end) < count) return;
    const unsigned char* bad =
        std::find_if(indices, end, [count](unsigned char index) { return index >= count; });
    const auto column = bad - indices;
    fail("colour index " + to_string(*bad) + " in row " + to_string(rows_taken) + ", column " +
             to_string(column + 1) + " is not below the colour count " + to_string(count),
         offset + std::uint64_t(column));
}

raster_decoder::raster_decoder(const size_limit& limit, std::size_t image_bytes_per_pixel,
                               std::string_view name)
    : state_(std::make_unique<state>()) {
    state_->limit = limit;
    state_->image_bytes_per_pixel = image_bytes_per_pixel;
    state_->name = name;
}

raster_decoder::raster_decoder(raster_decoder&& other) noexcept = default;
raster_decoder& raster_decoder::operator=(raster_decoder&& other) noexcept = default;
raster_decoder::~raster_decoder() = default;

std::size_t raster_decoder::next_size() const noexcept {
    switch (state_->next) {
    case raster_step::header:
        return raster_header_size;
    case raster_step::palette:
        return raster_palette_size;
    case raster_step::row:
        return state_->row_size;
    case raster_step::done:
        break;
    }
    return 0;
}

void raster_decoder::take(const unsigned char* bytes) {
    switch (state_->next) {
    case raster_step::header:
        state_->take_header(bytes);
        break;
    case raster_step::palette:
        state_->take_palette(bytes);
        break;
    case raster_step::row:
        state_->take_row(bytes);
        break;
    case raster_step::done:
        break;
    }
}

void raster_decoder::fail_short(const unsigned char* bytes, std::size_t got) const {
    const state& s = *state_;
    switch (s.next) {
    case raster_step::header:
        s.check_signature(bytes, got);
        s.fail("the header ends after " + to_string(got) + " of its " +
                   to_string(raster_header_size) + " bytes",
               got);
    case raster_step::palette:
        s.fail("the palette ends after " + to_string(got) + " of its " +
                   to_string(raster_palette_size) + " bytes",
               s.offset + got);
    case raster_step::row:
    case raster_step::done:
        break;
    }
    s.fail("the pixel data ends in row " + to_string(s.rows_taken + 1) + " of " +
               to_string(s.header.height) + ", after " + to_string(got) + " of its " +
               to_string(s.row_size) + " bytes",
           s.offset + got);
}

bool raster_decoder::header_taken() const noexcept {
    return state_->next == raster_step::row || state_->next == raster_step::done;
}

const raster_header& raster_decoder::header() const noexcept {
    return state_->header;
}

std::array<unsigned char, 3> raster_decoder::palette_colour(int index) const noexcept {
    std::array<unsigned char, 3> rgb{};
    std::memcpy(rgb.data(), &state_->palette[std::size_t(index)], rgb.size());
    return rgb;
}

int raster_decoder::rows_taken() const noexcept {
    return state_->rows_taken;
}

void raster_decoder::rgb_row(unsigned char* rgb) const noexcept {
    const state& s = *state_;
    const unsigned char* stored = s.row.data();
    const auto width = std::size_t(s.header.width);
    if (s.header.bits_per_pixel == 1) {
        for (std::size_t x = 0; x < width; ++x) {
            const unsigned char sample = stored[x / 8] >> (7 - x % 8) & 1 ? 0 : 255;
            std::memset(rgb + 3 * x, sample, 3);
        }
    } else if (s.header.bits_per_pixel == 8) {
        // Two pixels a store: the second entry moved three bytes on in memory, and eight
        // bytes stored, the last two overwritten by the next pair.
        const std::uint64_t* palette = s.palette.data();
        std::size_t x = 0;
        for (; x + 3 <= width; x += 2) {
            const std::uint64_t second = palette[stored[x + 1]];
            const std::uint64_t pair =
                palette[stored[x]] |
                (std::endian::native == std::endian::little ? second << 24 : second >> 24);
            std::memcpy(rgb + 3 * x, &pair, sizeof pair);
        }
        for (; x < width; ++x)
            std::memcpy(rgb + 3 * x, &palette[stored[x]], 3);
    } else {
        const std::size_t plane_size = s.row_size / 3;
        const unsigned char* red = stored;
        const unsigned char* green = red + plane_size;
        const unsigned char* blue = green + plane_size;
        for (std::size_t x = 0; x < width; ++x) {
            rgb[3 * x] = red[x];
            rgb[3 * x + 1] = green[x];
            rgb[3 * x + 2] = blue[x];
        }
    }
}

void raster_decoder::bit_row(unsigned char* bits) const noexcept {
    const state& s = *state_;
    const auto width = std::size_t(s.header.width);
    const std::size_t size = (width + 7) / 8;
    if (size == 0) return;
    std::memcpy(bits, s.row.data(), size);
    if (width % 8 != 0) bits[size - 1] &= static_cast<unsigned char>(0xFF00 >> width % 8);
}

void raster_decoder::index_row(unsigned char* indices) const noexcept {
    const state& s = *state_;
    if (s.header.width > 0) std::memcpy(indices, s.row.data(), std::size_t(s.header.width));
}

void raster_decoder::depth_row(unsigned char* row) const noexcept {
    switch (state_->header.bits_per_pixel) {
    case 1:
        return bit_row(row);
    case 8:
        return index_row(row);
    default:
        return rgb_row(row);
    }
}

std::size_t raster_decoder::depth_row_size() const noexcept {
    const auto width = std::size_t(state_->header.width);
    switch (state_->header.bits_per_pixel) {
    case 1:
        return (width + 7) / 8;
    case 8:
        return width;
    default:
        return 3 * width;
    }
}

} // namespace tollax
