// SPDX-License-Identifier: MIT
#include "png_output.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <spng.h>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace {

struct context_deleter {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

// libspng's output, to stdout; the error number of a refused write is kept for the exception.
int write_to_stdout(spng_ctx*, void* user, void* bytes, std::size_t length) {
    if (std::fwrite(bytes, 1, length, stdout) == length) return 0;
    *static_cast<int*>(user) = errno;
    return SPNG_IO_ERROR;
}

std::uint32_t key_of(const unsigned char* rgb) {
    return std::uint32_t(rgb[0]) << 16 | std::uint32_t(rgb[1]) << 8 | rgb[2];
}

// The PNG row of a PNM row: a PBM row with its bits inverted (PNG grey 0 is black), a PPM row
// as it is, or the palette indices of a PPM row's colours.
class row_converter {
  public:
    explicit row_converter(const raster_reader& raster) : bits_per_pixel_(raster.bits_per_pixel()) {
        // The first index of each colour: a palette that repeats a colour gives it once.
        if (bits_per_pixel_ != 8) return;
        for (int i = std::min(raster.colour_count(), 256) - 1; i >= 0; --i)
            index_of_[key_of(raster.palette_colour(i).data())] = std::uint8_t(i);
    }

    void convert(std::vector<unsigned char>& row) const {
        if (bits_per_pixel_ == 1) {
            for (unsigned char& bits : row)
                bits = static_cast<unsigned char>(~bits);
        } else if (bits_per_pixel_ == 8) {
            for (std::size_t x = 0; 3 * x < row.size(); ++x)
                row[x] = index_of_.at(key_of(&row[3 * x]));
        }
    }

  private:
    int bits_per_pixel_;
    std::unordered_map<std::uint32_t, std::uint8_t> index_of_;
};

} // namespace

bool names_a_png_file(std::string_view name) {
    const std::string_view suffix = ".png";
    return name.size() > suffix.size() &&
           std::equal(suffix.begin(), suffix.end(), name.end() - suffix.size(), [](char a, char b) {
               return a == std::tolower(static_cast<unsigned char>(b));
           });
}

void write_png(raster_reader& raster) {
    if (raster.width() == 0 || raster.height() == 0)
        throw raster_error("the image is " + std::to_string(raster.width()) + " x " +
                           std::to_string(raster.height()) +
                           " pixels: a PNG image holds at least one pixel");
    std::unique_ptr<spng_ctx, context_deleter> context(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!context) throw std::bad_alloc();
    int write_error = 0;
    auto check = [&](int status) {
        if (status == 0 || status == SPNG_EOI) return;
        if (status == SPNG_EMEM) throw std::bad_alloc();
        throw std::system_error(write_error != 0 ? write_error : EIO, std::generic_category(),
                                spng_strerror(status));
    };
    check(spng_set_png_stream(context.get(), write_to_stdout, &write_error));
    spng_ihdr ihdr{};
    ihdr.width = std::uint32_t(raster.width());
    ihdr.height = std::uint32_t(raster.height());
    ihdr.bit_depth = raster.bits_per_pixel() == 1 ? 1 : 8;
    ihdr.color_type = raster.bits_per_pixel() == 1   ? SPNG_COLOR_TYPE_GRAYSCALE
                      : raster.bits_per_pixel() == 8 ? SPNG_COLOR_TYPE_INDEXED
                                                     : SPNG_COLOR_TYPE_TRUECOLOR;
    check(spng_set_ihdr(context.get(), &ihdr));
    if (raster.bits_per_pixel() == 8) {
        spng_plte plte{};
        plte.n_entries = std::uint32_t(std::max(raster.colour_count(), 1));
        for (std::uint32_t i = 0; i < plte.n_entries; ++i) {
            const auto rgb = raster.palette_colour(int(i));
            plte.entries[i] = {rgb[0], rgb[1], rgb[2], 255};
        }
        check(spng_set_plte(context.get(), &plte));
    }
    const row_converter converter(raster);
    check(spng_encode_image(context.get(), nullptr, 0, SPNG_FMT_PNG,
                            SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE));
    std::vector<unsigned char> row(raster.pnm_row_size());
    const std::size_t png_row_size =
        raster.bits_per_pixel() == 8 ? std::size_t(raster.width()) : row.size();
    for (int y = 0; y < raster.height(); ++y) {
        raster.read_row(row.data());
        converter.convert(row);
        check(spng_encode_row(context.get(), row.data(), png_row_size));
    }
}
