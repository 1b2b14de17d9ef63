// SPDX-License-Identifier: MIT
// The raster encoder, encode_raster: the census of the rows, then the raster made of the
// layout's pieces (raster_writing.cpp), each piece to the sink as it is made. The caller's rows
// are asked for a band at a time, twice: for the census and for the raster.
#include "caller_rows.h"
#include "colour/census.h"
#include "colour/colour_table.h"
#include "memory/fixed_parts.h"
#include "memory/pixel_store.h"
#include "raster_layout.h"
#include "raster_writing.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <system_error>
#include <vector>

namespace tollax {
namespace {

// The pixels of a row are taken this many at a time: their conversion stays in the nearest
// cache.
constexpr int segment_pixels = 1024;

// The rows that write_raster writes, asked for top to bottom. at_hand(y) makes row y and the
// rows after it at hand (a caller's band), as many as it returns (at least 1): for those,
// pixels(y, x, count, buffer) gives pixels x to x + count of row y, made at buffer (room for
// count) or where they are, and plane_row, when there is one, writes row y's three plane rows
// at 24 bits straight from the rows; both from two threads at once.
struct raster_rows {
    std::function<int(int y)> at_hand;
    std::function<const pixel*(int y, int x, int count, pixel* buffer)> pixels;
    std::function<void(int y, unsigned char* row)> plane_row;
};

// Rows made at once, on two cores, before they go to the sink in order; plane rows straight
// from the rows, which cost less than the thread, one at a time.
constexpr int rows_at_once = 32;

// Writes the raster of the height rows of width pixels that rows gives, samples of maxval,
// whose census found the colours (none: more than a palette holds).
void write_raster(int width, int height, const raster_scaling& scaling,
                  const std::optional<std::vector<pixel>>& colours, const raster_rows& rows,
                  const raster_sink& sink) {
    const int bits_per_pixel = !colours ? 24 : colours->size() <= 2 ? 1 : 8;
    const int colour_count = colours ? int(colours->size()) : 0;
    unsigned char header[raster_header_size];
    make_raster_header(width, height, bits_per_pixel, colour_count, header);
    sink(header, raster_header_size);
    if (bits_per_pixel == 8) {
        pixval tables[3][raster_palette_colours] = {};
        for (int i = 0; i < colour_count; ++i) {
            const pixel& c = (*colours)[std::size_t(i)];
            tables[0][i] = c.r;
            tables[1][i] = c.g;
            tables[2][i] = c.b;
        }
        unsigned char palette[raster_palette_size];
        make_raster_palette(tables[0], tables[1], tables[2], scaling, palette);
        sink(palette, raster_palette_size);
    }
    // The lookup of the palette's colours, none at 24 bits.
    const std::unique_ptr<colorhash> lookup =
        colours ? make_colour_table([&](int i) { return (*colours)[std::size_t(i)]; }, colour_count)
                : nullptr;
    // Row y of the raster at row, from a thread of its own, with its buffer of pixels and, at 1
    // and 8 bits, of the row's indices.
    auto make_row = [&](int y, unsigned char* row, std::vector<pixel>& buffer,
                        std::vector<unsigned char>& indices) {
        if (!lookup) {
            if (rows.plane_row)
                rows.plane_row(y, row);
            else
                make_raster_plane_row(rows.pixels(y, 0, width, buffer.data()), width, scaling, row);
            return;
        }
        // At 8 bits the indices are the row's bytes.
        unsigned char* index = bits_per_pixel == 8 ? row : indices.data();
        for (int x = 0; x < width; x += segment_pixels) {
            const int count = std::min(segment_pixels, width - x);
            const pixel* pixels = rows.pixels(y, x, count, buffer.data());
            for (int k = 0; k < count; ++k)
                index[x + k] = static_cast<unsigned char>(look_up(*lookup, &pixels[k]));
        }
        pack_raster_row(index, width, bits_per_pixel, row);
    };
    const std::size_t row_size = raster_row_size(std::size_t(width), bits_per_pixel);
    const int at_once = rows.plane_row && !lookup ? 1 : rows_at_once;
    // At least a byte: the sink is never given a null pointer, even for rows of no bytes.
    std::vector<unsigned char> made(
        std::max<std::size_t>(1, row_size * std::size_t(std::min(height, at_once))));
    // Each part's: the rows' pixels (none for plane rows straight from the rows), a segment's
    // at 1 and 8 bits, a row's at 24; and at 1 bit the row's indices.
    const std::size_t buffer_pixels = std::size_t(lookup           ? std::min(width, segment_pixels)
                                                  : rows.plane_row ? 0
                                                                   : width);
    std::vector<pixel> buffers[2] = {std::vector<pixel>(buffer_pixels),
                                     std::vector<pixel>(buffer_pixels)};
    const std::size_t index_count = std::size_t(bits_per_pixel == 1 ? width : 0);
    std::vector<unsigned char> indices[2] = {std::vector<unsigned char>(index_count),
                                             std::vector<unsigned char>(index_count)};
    for (int first = 0; first < height;) {
        const int count = std::min({at_once, height - first, rows.at_hand(first)});
        run_in_parts(std::size_t(width) * std::size_t(count), 2, [&](int part) {
            for (std::size_t r = part_start(std::size_t(count), part, 2);
                 r < part_start(std::size_t(count), part + 1, 2); ++r)
                make_row(first + int(r), made.data() + r * row_size, buffers[part], indices[part]);
        });
        for (int r = 0; r < count; ++r)
            sink(made.data() + std::size_t(r) * row_size, row_size);
        first += count;
    }
}

// The rows of an image's grid, where they are.
raster_rows rows_of(const image& picture) {
    return {[&](int y) { return picture.height - y; },
            [&](int y, int x, int, pixel*) { return picture.pixels[std::size_t(y)] + x; },
            {}};
}

void encode_unreduced(const image& picture, const raster_sink& sink) {
    check_raster_size(picture.width, picture.height);
    const raster_scaling scaling(picture.maxval);
    write_raster(picture.width, picture.height, scaling,
                 take_census(picture, raster_palette_colours), rows_of(picture), sink);
}

// A copy of the pixels, as an image, for a reduction.
image copy_of(int width, int height, pixval maxval, const raster_rows& rows) {
    pixel_store store(std::size_t(width) * std::size_t(height));
    if (store.total() != 0) store.reserve_all();
    for (int y = 0; y < height; ++y) {
        pixel* out = store.reserve(std::size_t(width));
        rows.at_hand(y);
        const pixel* row = rows.pixels(y, 0, width, out);
        if (row != out) std::copy(row, row + width, out);
        store.commit(std::size_t(width));
    }
    return image{store.release(std::size_t(width)), width, height, maxval};
}

// The census of the caller's rows, band after band, each row in segments, until they have
// more colours than a palette holds.
std::optional<std::vector<pixel>> census_of(const caller_rows& rows) {
    row_census census(raster_palette_colours);
    const std::size_t width = std::size_t(rows.width());
    const std::size_t segments = (width + segment_pixels - 1) / segment_pixels;
    for (int first = 0; first < rows.height() && !census.too_many();) {
        const row_band band = rows.band(first);
        const std::size_t count = std::size_t(band.rows) * segments;
        census.count(
            {count, width * std::size_t(band.rows), std::min<std::size_t>(width, segment_pixels),
             [&](std::size_t r, pixel* buffer) {
                 const int x = int(r % segments) * segment_pixels;
                 const int n = std::min(segment_pixels, rows.width() - x);
                 return std::span<const pixel>(rows.pixels(band, int(r / segments), x, n, buffer),
                                               std::size_t(n));
             }});
        first += band.rows;
    }
    return census.colours();
}

// The caller's rows as write_raster and copy_of take them, in order.
raster_rows rows_of(const caller_rows& caller, rows_in_order& in_order) {
    raster_rows rows{
        [&](int y) { return in_order.at_hand(y); },
        [&](int y, int x, int count, pixel* buffer) { return in_order(y, x, count, buffer); },
        {}};
    if (caller.has_plane_rows())
        rows.plane_row = [&](int y, unsigned char* row) { in_order.plane_row(y, row); };
    return rows;
}

void encode_reduced(image picture, const colour_reduction& reduction, const raster_sink& sink) {
    reduce_colours(picture, reduction);
    encode_unreduced(picture, sink);
}

// The pieces of an encoding to a stream through stdio, gathered and written 128 KiB at a time:
// stdio's own buffer is smaller than a large image's row, and a write call for each row would
// be thousands of them; a block of a few rows of a wide image keeps the memory to a few rows.
// Throws std::system_error, with errno, when the stream refuses.
class stream_writer {
  public:
    // Only the pages that the pieces fill are taken: a small image takes no more than its bytes.
    explicit stream_writer(std::FILE* output) : output_(output) { pending_.reserve(most_pending); }

    void take(const unsigned char* bytes, std::size_t size) {
        if (pending_.size() + size > most_pending) write_pending();
        pending_.insert(pending_.end(), bytes, bytes + size);
    }

    // Writes what is left, then flushes the stream, so that a failure of its last bytes is
    // seen too.
    void finish() {
        write_pending();
        if (std::fflush(output_) != 0 || std::ferror(output_))
            throw std::system_error(errno != 0 ? errno : EIO, std::generic_category());
    }

  private:
    static constexpr std::size_t most_pending = std::size_t{1} << 17;

    void write_pending() {
        if (std::fwrite(pending_.data(), 1, pending_.size(), output_) != pending_.size())
            throw std::system_error(errno, std::generic_category());
        pending_.clear();
    }

    std::FILE* output_;
    std::vector<unsigned char> pending_;
};

} // namespace

void encode_raster(const image& picture, const raster_sink& sink,
                   const std::optional<colour_reduction>& reduction) {
    if (!reduction) return encode_unreduced(picture, sink);
    // Before the copy.
    check_raster_size(picture.width, picture.height);
    check_maxval(picture.maxval);
    encode_reduced(copy_of(picture.width, picture.height, picture.maxval, rows_of(picture)),
                   *reduction, sink);
}

void encode_raster(const row_source& rows, const raster_sink& sink,
                   const std::optional<colour_reduction>& reduction) {
    const caller_rows pixels(rows);
    rows_in_order in_order(pixels);
    if (reduction)
        return encode_reduced(
            copy_of(pixels.width(), pixels.height(), pixels.maxval(), rows_of(pixels, in_order)),
            *reduction, sink);
    const raster_scaling scaling(pixels.maxval());
    const std::optional<std::vector<pixel>> colours = census_of(pixels);
    write_raster(pixels.width(), pixels.height(), scaling, colours, rows_of(pixels, in_order),
                 sink);
}

void encode_raster(const pixel_rows& rows, const raster_sink& sink,
                   const std::optional<colour_reduction>& reduction) {
    encode_raster(source_of(rows), sink, reduction);
}

// encode_raster of an image or of rows to a stream, through a stream_writer.
template <class Pixels>
void encode_to_stream(const Pixels& pixels, std::FILE* output,
                      const std::optional<colour_reduction>& reduction) {
    stream_writer writer(output);
    encode_raster(
        pixels, [&](const unsigned char* bytes, std::size_t size) { writer.take(bytes, size); },
        reduction);
    writer.finish();
}

void encode_raster(const image& picture, std::FILE* output,
                   const std::optional<colour_reduction>& reduction) {
    encode_to_stream(picture, output, reduction);
}

void encode_raster(const pixel_rows& rows, std::FILE* output,
                   const std::optional<colour_reduction>& reduction) {
    encode_to_stream(rows, output, reduction);
}

void encode_raster(const row_source& rows, std::FILE* output,
                   const std::optional<colour_reduction>& reduction) {
    encode_to_stream(rows, output, reduction);
}

} // namespace tollax
