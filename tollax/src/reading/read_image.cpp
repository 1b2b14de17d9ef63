// SPDX-License-Identifier: MIT
// Reading a PNM image: PBM (P1, P4), PGM (P2, P5), PPM (P3, P6) and PAM (P7), as a header
// (header.cpp) and the pixel data (raw_decoding.cpp, plain_decoding.cpp) that fills the
// pixel store (pixel_store.cpp), or an image of another format (raster_reading.cpp,
// module_reading.cpp); and ppm_readppm, ppm_setmaxsize and ppm_setbackground on top of it.
#include "byte_source.h"
#include "formats/module_reading.h"
#include "formats/unread_formats.h"
#include "internal.h"
#include "memory/image_limits.h"
#include "memory/pixel_store.h"
#include "pnm/decoding.h"
#include "pnm/header.h"
#include "pnm/pnm_syntax.h"
#include "raster/raster_reading.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <string>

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

// The name that the words of the throwing interface give the reader.
constexpr std::string_view library_name = "tollax";

// The image at the input's position: an Interleaf raster, of a format a module reads, or PNM,
// which starts with P. reader is the name that a message of another format gives the reader.
image read_from(byte_source& in, const size_limit& limit, background_colour background,
                std::string_view reader) {
    if (starts_a_raster(in)) return read_raster(in, limit);
    if (const auto other = recognise_format(in))
        return read_with_module(in, *other, limit, background);
    if (in.peek() != 'P') throw unread_format(in, reader);
    const format f = read_header(in);
    const std::size_t total = pixels_within_limits(f.width, f.height, limit);
    pixel_store store(total);
    // A regular file or memory long enough for the pixel data vouches for the header's size.
    if (total > 0 && in.bytes_left() >= smallest_pixel_data(f, total)) store.reserve_all();
    if (total == 0) {
        // No pixel data to read, however many empty rows the header claims.
    } else if (f.plain) {
        read_plain(in, store, f);
    } else if (f.bilevel) {
        read_raw_bilevel(in, store, f);
    } else {
        read_raw(in, store, f, background);
    }
    return image{store.release(std::size_t(f.width)), f.width, f.height, f.maxval};
}

// The next image of the input after any white space, the input then left just after it; or
// nothing when the input ends first.
std::optional<image> read_next(byte_source& in, const size_limit& limit,
                               background_colour background, std::string_view reader) {
    while (is_space(in.peek()))
        in.get();
    if (in.peek() < 0) return std::nullopt;
    image next = read_from(in, limit, background, reader);
    in.give_back_unread();
    return next;
}

// The image of a reading that must find one.
image required(std::optional<image> next, const byte_source& in) {
    if (!next)
        throw refused((in.offset() == 0 ? "the input is empty: expected "
                                        : "the input holds only white space: expected ") +
                      std::string(formats_read));
    return std::move(*next);
}

// The reading's failure, now naming what was read.
input_error named(const input_error& e, std::string_view subject) {
    return input_error(e.what(), subject, e.offset());
}

std::string subject(std::FILE* file, std::string_view name) {
    return name.empty() ? stream_name(file) : std::string(name);
}

// The largest image that ppm_readppm accepts, as ppm_setmaxsize set it, and the background
// of its images with alpha, as ppm_setbackground set it.
std::mutex program_limit_mutex;
size_limit program_limit;
background_colour program_background;

// The next image of the stream, which must have one.
image read_stream(std::FILE* file, const size_limit& limit, std::string_view name,
                  background_colour background, std::string_view reader) {
    try {
        byte_source in(file);
        return required(read_next(in, limit, background, reader), in);
    } catch (const input_error& e) {
        throw named(e, subject(file, name));
    }
}

} // namespace

std::optional<image> read_next_image(std::FILE* file, const size_limit& limit,
                                     std::string_view name, background_colour background) {
    try {
        byte_source in(file);
        return read_next(in, limit, background, library_name);
    } catch (const input_error& e) {
        throw named(e, subject(file, name));
    }
}

image read_image(std::FILE* file, const size_limit& limit, std::string_view name) {
    return read_stream(file, limit, name, background_colour{}, library_name);
}

image detail::read_memory(const unsigned char* begin, const unsigned char* end,
                          const size_limit& limit) {
    try {
        byte_source in(begin, end);
        return required(read_next(in, limit, background_colour{}, library_name), in);
    } catch (const input_error& e) {
        throw named(e, "memory");
    }
}

std::optional<image> detail::read_next_in_memory(const unsigned char* begin,
                                                 const unsigned char* end, unsigned long long* used,
                                                 const size_limit& limit,
                                                 background_colour background) {
    try {
        byte_source in(begin, end);
        std::optional<image> next = read_next(in, limit, background, library_name);
        *used = in.offset();
        return next;
    } catch (const input_error& e) {
        throw named(e, "memory");
    }
}

} // namespace tollax

void ppm_setmaxsize(int maxcols, int maxrows) {
    const std::lock_guard<std::mutex> lock(tollax::program_limit_mutex);
    tollax::program_limit = {maxcols, maxrows, std::nullopt};
}

void ppm_setbackground(int red, int green, int blue) {
    const std::lock_guard<std::mutex> lock(tollax::program_limit_mutex);
    auto sample = [](int s) { return std::uint8_t(std::clamp(s, 0, 255)); };
    tollax::program_background = {sample(red), sample(green), sample(blue)};
}

pixel_grid ppm_readppm(std::FILE* file, int* colsP, int* rowsP, pixval* maxvalP) {
    tollax::size_limit limit;
    tollax::background_colour background;
    {
        const std::lock_guard<std::mutex> lock(tollax::program_limit_mutex);
        limit = tollax::program_limit;
        background = tollax::program_background;
    }
    try {
        tollax::image image =
            tollax::read_stream(file, limit, {}, background, tollax::program_name());
        *colsP = image.width;
        *rowsP = image.height;
        *maxvalP = image.maxval;
        return std::move(image.pixels);
    } catch (const tollax::input_error& e) {
        pm_error(e.subject(), "%s", e.what());
    } catch (const std::bad_alloc&) {
        pm_error(tollax::stream_name(file).c_str(), "not enough memory to hold the image");
    }
}
