// SPDX-License-Identifier: MIT
// The raster encoder, encode_raster: the census of the rows, then the raster made of the
// layout's pieces (raster_writing.cpp), each piece to the sink as it is made. The caller's rows
// are asked for a band at a time, twice: for the census and for the raster.
#include "caller_rows.h"
#include "colour/census.h"
#include "memory/pixel_store.h"
#include "raster_layout.h"
#include "raster_writing.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <vector>

namespace tollax {
namespace {

// Writes the raster of the height rows of width pixels that rows gives, samples of maxval,
// whose census found the colours (none: more than a palette holds).
void write_raster(int width, int height, const raster_scaling& scaling,
                  const std::optional<std::vector<pixel>>& colours, const pixel_row_source& rows,
                  const raster_sink& sink) {
    const int bits_per_pixel = !colours ? 24 : colours->size() <= 2 ? 1 : 8;
    const int colour_count = colours ? int(colours->size()) : 0;
    // Each piece is made here, then goes to the sink: the header, the palette, each row.
    std::vector<unsigned char> piece(
        std::max({raster_header_size, raster_palette_size,
                  raster_row_size(std::size_t(width), bits_per_pixel)}));
    make_raster_header(width, height, bits_per_pixel, colour_count, piece.data());
    sink(piece.data(), raster_header_size);
    const std::size_t row_size = raster_row_size(std::size_t(width), bits_per_pixel);
    std::vector<pixel> buffer(static_cast<std::size_t>(width));
    if (bits_per_pixel == 24) {
        for (int y = 0; y < height; ++y) {
            make_raster_plane_row(rows(y, buffer.data()), width, scaling, piece.data());
            sink(piece.data(), row_size);
        }
        return;
    }
    if (bits_per_pixel == 8) {
        pixval tables[3][raster_palette_colours] = {};
        for (int i = 0; i < colour_count; ++i) {
            const pixel& c = (*colours)[std::size_t(i)];
            tables[0][i] = c.r;
            tables[1][i] = c.g;
            tables[2][i] = c.b;
        }
        make_raster_palette(tables[0], tables[1], tables[2], scaling, piece.data());
        sink(piece.data(), raster_palette_size);
    }
    const colour_lookup lookup(*colours);
    std::vector<unsigned char> indices(static_cast<std::size_t>(width));
    // At 8 bits the indices are the row's bytes.
    unsigned char* index = bits_per_pixel == 8 ? piece.data() : indices.data();
    for (int y = 0; y < height; ++y) {
        const pixel* pixels = rows(y, buffer.data());
        for (int x = 0; x < width; ++x)
            index[x] = static_cast<unsigned char>(lookup.find(pixels[x]));
        pack_raster_row(index, width, bits_per_pixel, piece.data());
        sink(piece.data(), row_size);
    }
}

void encode_unreduced(const image& picture, const raster_sink& sink) {
    check_raster_size(picture.width, picture.height);
    const raster_scaling scaling(picture.maxval);
    write_raster(
        picture.width, picture.height, scaling, take_census(picture, raster_palette_colours),
        [&](int y, pixel*) { return picture.pixels[std::size_t(y)]; }, sink);
}

// A copy of the pixels, as an image, for a reduction.
image copy_of(int width, int height, pixval maxval, const pixel_row_source& rows) {
    pixel_store store(std::size_t(width) * std::size_t(height));
    if (store.total() != 0) store.reserve_all();
    for (int y = 0; y < height; ++y) {
        pixel* out = store.reserve(std::size_t(width));
        const pixel* row = rows(y, out);
        if (row != out) std::copy(row, row + width, out);
        store.commit(std::size_t(width));
    }
    return image{store.release(std::size_t(width)), width, height, maxval};
}

// The census of the caller's rows, band after band, until they have more colours than a
// palette holds.
std::optional<std::vector<pixel>> census_of(const caller_rows& rows) {
    row_census census(raster_palette_colours);
    for (int first = 0; first < rows.height() && !census.too_many();) {
        const row_band band = rows.band(first);
        census.count(rows.width(), band.rows,
                     [&](int y, pixel* buffer) { return rows.row(band, y, buffer); });
        first += band.rows;
    }
    return census.colours();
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
    encode_reduced(copy_of(picture.width, picture.height, picture.maxval,
                           [&](int y, pixel*) { return picture.pixels[std::size_t(y)]; }),
                   *reduction, sink);
}

void encode_raster(const row_source& rows, const raster_sink& sink,
                   const std::optional<colour_reduction>& reduction) {
    const caller_rows pixels(rows);
    if (reduction) {
        rows_in_order source(pixels);
        return encode_reduced(copy_of(pixels.width(), pixels.height(), pixels.maxval(), source),
                              *reduction, sink);
    }
    const raster_scaling scaling(pixels.maxval());
    const std::optional<std::vector<pixel>> colours = census_of(pixels);
    rows_in_order source(pixels);
    write_raster(pixels.width(), pixels.height(), scaling, colours, source, sink);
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
