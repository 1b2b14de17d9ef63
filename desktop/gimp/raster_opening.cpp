// SPDX-License-Identifier: MIT
// Opening a raster: tollax's raster reader takes the header (and palette) from the file, then
// each row; the rows are gathered a tile's height at a time and put into the layer's GEGL
// buffer in the layer's own format (colour indices, or 8-bit R'G'B').
#include "raster_opening.h"

#include <tollax/tollax.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

struct file_closer {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

struct object_unref {
    void operator()(GeglBuffer* buffer) const noexcept { g_object_unref(buffer); }
};

// An image that is deleted unless it is released to the caller.
class image_holder {
  public:
    explicit image_holder(gint32 image) : image_(image) {}
    image_holder(const image_holder&) = delete;
    image_holder& operator=(const image_holder&) = delete;
    ~image_holder() {
        if (image_ != -1) gimp_image_delete(image_);
    }
    gint32 get() const noexcept { return image_; }
    gint32 release() noexcept { return std::exchange(image_, -1); }

  private:
    gint32 image_;
};

// The colour map of the raster: its palette's entries in use, or white and black at 1 bit.
std::vector<guchar> colour_map(const tollax::raster_decoder& decoder) {
    const tollax::raster_header& header = decoder.header();
    if (header.bits_per_pixel == 1) return {255, 255, 255, 0, 0, 0};
    std::vector<guchar> map;
    map.reserve(std::size_t(header.colour_count) * 3);
    for (int index = 0; index < header.colour_count; ++index) {
        const std::array<unsigned char, 3> colour = decoder.palette_colour(index);
        map.insert(map.end(), colour.begin(), colour.end());
    }
    return map;
}

// The current row of the decoder as the layer holds it: at 1 bit a byte a pixel, 1 for black.
void layer_row(const tollax::raster_decoder& decoder, std::vector<unsigned char>& bits,
               guchar* row) {
    const tollax::raster_header& header = decoder.header();
    switch (header.bits_per_pixel) {
    case 1:
        decoder.bit_row(bits.data());
        for (int x = 0; x < header.width; ++x)
            row[x] = (bits[std::size_t(x) / 8] >> (7 - x % 8)) & 1;
        break;
    case 8:
        decoder.index_row(row);
        break;
    default:
        decoder.rgb_row(row);
        break;
    }
}

} // namespace

gint32 open_raster(const char* filename, bool show_progress) {
    std::unique_ptr<std::FILE, file_closer> file(std::fopen(filename, "rb"));
    if (!file) throw opening_failure{std::string("cannot open the file: ") + g_strerror(errno)};
    try {
        // GIMP holds the pixels at least once, a byte a pixel indexed and three RGB; the tile
        // cache and the undo history take more, as for any image GIMP opens.
        const tollax::size_limit limit{.max_width = GIMP_MAX_IMAGE_SIZE,
                                       .max_height = GIMP_MAX_IMAGE_SIZE};
        tollax::raster_reader reader(file.get(), limit, 3, filename);
        const tollax::raster_decoder& decoder = reader.decoder();
        const tollax::raster_header& header = decoder.header();
        if (header.width == 0 || header.height == 0)
            throw opening_failure{"the raster is " + std::to_string(header.width) + " x " +
                                  std::to_string(header.height) +
                                  " pixels: GIMP holds no image of no pixels"};

        const bool indexed = header.bits_per_pixel != 24;
        image_holder image(
            gimp_image_new(header.width, header.height, indexed ? GIMP_INDEXED : GIMP_RGB));
        if (indexed) {
            const std::vector<guchar> map = colour_map(decoder);
            gimp_image_set_colormap(image.get(), map.data(), int(map.size() / 3));
        }
        gimp_image_set_filename(image.get(), filename);
        const gint32 layer = gimp_layer_new(image.get(), "Background", header.width, header.height,
                                            indexed ? GIMP_INDEXED_IMAGE : GIMP_RGB_IMAGE, 100,
                                            GIMP_LAYER_MODE_NORMAL);
        gimp_image_insert_layer(image.get(), layer, -1, 0);

        const std::unique_ptr<GeglBuffer, object_unref> buffer(gimp_drawable_get_buffer(layer));
        const Babl* format = gimp_drawable_get_format(layer);
        const std::size_t row_size = std::size_t(header.width) * (indexed ? 1 : 3);
        const int chunk_rows = std::max(1, int(gimp_tile_height()));
        std::vector<guchar> chunk(row_size * std::size_t(std::min(chunk_rows, header.height)));
        std::vector<unsigned char> bits(decoder.depth_row_size());
        for (int top = 0; top < header.height; top += chunk_rows) {
            const int rows = std::min(chunk_rows, header.height - top);
            for (int i = 0; i < rows; ++i) {
                reader.read_row();
                layer_row(decoder, bits, chunk.data() + std::size_t(i) * row_size);
            }
            const GeglRectangle area{0, top, header.width, rows};
            gegl_buffer_set(buffer.get(), &area, 0, format, chunk.data(), GEGL_AUTO_ROWSTRIDE);
            if (show_progress) gimp_progress_update(double(top + rows) / header.height);
        }
        if (show_progress) gimp_progress_update(1.0);
        return image.release();
    } catch (const tollax::input_error& e) {
        throw opening_failure{e.what()};
    } catch (const std::bad_alloc&) {
        throw opening_failure{"not enough memory to open the raster"};
    }
}
