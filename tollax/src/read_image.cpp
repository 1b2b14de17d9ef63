// Reading a PNM image: PBM (P1, P4), PGM (P2, P5), PPM (P3, P6) and PAM (P7), as a header
// (header.cpp) and the pixel data (raw_decoding.cpp, plain_decoding.cpp) that fills the
// pixel store (pixel_store.cpp).
#include "byte_source.h"
#include "decoding.h"
#include "header.h"
#include "internal.h"
#include "pixel_store.h"

#include <cstdint>
#include <limits>
#include <new>

namespace tollax {
namespace {

// The fewest bytes in which the pixel data can be written: whether the input can hold it.
std::uint64_t smallest_pixel_data(const format& f, std::size_t total) {
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    auto times = [](std::uint64_t a, std::uint64_t k) { return a > most / k ? most : a * k; };
    const std::uint64_t samples = times(total, std::uint64_t(f.depth));
    if (f.plain) return f.bilevel ? total : times(samples, 2) - 1; // digits and separators
    if (f.bilevel) return times(std::uint64_t(f.height), (std::uint64_t(f.width) + 7) / 8);
    return times(samples, f.maxval < 256 ? 1 : 2);
}

} // namespace

image read_image(std::FILE* file) {
    byte_source in(file);
    format f = read_header(in);
    const std::size_t total = std::size_t(f.width) * std::size_t(f.height);
    pixel_store store(total);
    // A regular file long enough for the pixel data vouches for the header's size.
    if (total > 0 && total <= std::numeric_limits<std::size_t>::max() / sizeof(pixel) &&
        in.bytes_left() >= smallest_pixel_data(f, total))
        store.reserve_all();
    if (total == 0) {
        // No pixel data to read, however many empty rows the header claims.
    } else if (f.plain) {
        read_plain(in, store, f);
    } else if (f.bilevel) {
        read_raw_bilevel(in, store, f);
    } else {
        read_raw(in, store, f);
    }
    return image{store.release(std::size_t(f.width)), f.width, f.height, f.maxval};
}

} // namespace tollax

pixel_grid ppm_readppm(std::FILE* file, int* colsP, int* rowsP, pixval* maxvalP) {
    try {
        tollax::image image = tollax::read_image(file);
        *colsP = image.width;
        *rowsP = image.height;
        *maxvalP = image.maxval;
        return std::move(image.pixels);
    } catch (const tollax::input_error& e) {
        pm_error(tollax::stream_name(file), "%s", e.what());
    } catch (const std::bad_alloc&) {
        pm_error(tollax::stream_name(file), "not enough memory to hold the image");
    }
}
