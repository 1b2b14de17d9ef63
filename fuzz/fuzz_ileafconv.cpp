// SPDX-License-Identifier: MIT
// libFuzzer target: arbitrary bytes through the steps of a conversion, as the program takes
// them: reading (PNM, or a format of the modules built beside the target), the colour census,
// the colour lookup and the raster writer, with the raster written into memory.
//
// A malformed input must end in tollax::input_error (with a one-line message) or
// std::bad_alloc. Beyond the sanitizers' own findings, the target aborts when an answer
// breaks what the program relies on: samples within the maxval, a census that holds every
// colour once in its order, a lookup that knows every pixel, and a raster of the size its
// header implies. The bytes are then read again as a stream of several images.
#include "fuzz_checks.h"
#include "raster.h"

#include <tollax/tollax.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The program's limits: the raster's width and height fields are 16 bits wide. The memory the
// grid may take is 16 MiB (1.4 megapixels, enough for the helper that brings in a large grid's
// pages): a tiny GIF or PNG may describe a canvas of tens of megapixels, which its module
// fills, and the conversion and the checks below walk the grid several times under the
// sanitizers and the fuzzer's instrumentation, about 1 us a pixel, within the fuzzer's
// 5 seconds for one input. Larger claims take the path of an image over the limit, refused
// at its header.
const tollax::size_limit program_limit{65535, 65535, std::uint64_t{16} << 20};

using fuzz_checks::is_one_printable_line;
using fuzz_checks::require;

// The number of distinct colours of the program-wide pixel grid, counted up to limit + 1.
std::size_t distinct_colours(int width, int height, std::size_t limit) {
    std::set<std::tuple<pixval, pixval, pixval>> seen;
    for (int y = 0; y < height && seen.size() <= limit; ++y)
        for (int x = 0; x < width && seen.size() <= limit; ++x) {
            const pixel& p = image_pixels[std::size_t(y)][x];
            const std::tuple<pixval, pixval, pixval> colour{p.r, p.g, p.b};
            // find first: emplace would allocate a node for every pixel
            if (!seen.contains(colour)) seen.insert(colour);
        }
    return seen.size();
}

void check_samples(int width, int height, pixval maxval) {
    require(maxval >= 1 && maxval <= 65535, "maxval out of range");
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const pixel& p = image_pixels[std::size_t(y)][x];
            require(p.r <= maxval && p.g <= maxval && p.b <= maxval, "sample above the maxval");
        }
}

void check_census(const std::vector<pixel>& colours, std::size_t distinct) {
    require(colours.size() == distinct, "census count differs from the distinct colours");
    auto key = [](const pixel& p) {
        std::uint64_t luma =
            299 * std::uint64_t(p.r) + 587 * std::uint64_t(p.g) + 114 * std::uint64_t(p.b);
        return std::make_tuple(~luma, p.r, p.g, p.b); // brightest first
    };
    for (std::size_t i = 1; i < colours.size(); ++i)
        require(key(colours[i - 1]) < key(colours[i]), "census out of order or repeated");
}

void check_lookup(int width, int height, const std::vector<pixel>& colours) {
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const pixel& p = image_pixels[std::size_t(y)][x];
            int index = ppm_lookupcolor(colour_lookup, &p);
            require(index >= 0 && std::size_t(index) < colours.size(),
                    "lookup misses a pixel's colour");
            const pixel& found = colours[std::size_t(index)];
            require(found.r == p.r && found.g == p.g && found.b == p.b,
                    "lookup answers another colour's index");
        }
}

std::size_t raster_row_bytes(int width, int bits_per_pixel) {
    const std::size_t w = std::size_t(width);
    if (bits_per_pixel == 1) return (w + 15) / 16 * 2;
    if (bits_per_pixel == 8) return w + w % 2;
    return 3 * (w + w % 2);
}

// Writes the raster into memory; returns its size.
std::size_t write_into_memory(int width, int height, int bits_per_pixel, int colour_count,
                              pixval maxval) {
    char* bytes = nullptr;
    std::size_t size = 0;
    std::FILE* memory = open_memstream(&bytes, &size);
    require(memory != nullptr, "open_memstream failed");
    std::FILE* saved = stdout;
    stdout = memory;
    write_raster(width, height, bits_per_pixel, colour_count, maxval);
    stdout = saved;
    require(std::fclose(memory) == 0, "writing the raster into memory failed");
    std::free(bytes);
    return size;
}

// The driver's steps after reading, on the program-wide pixel grid.
void convert(int width, int height, pixval maxval) {
    const std::size_t distinct = distinct_colours(width, height, 256);
    const auto colours = tollax::take_census(image_pixels, width, height, 256);
    // As ppm_computecolorhist gives it: a count of 257 for more colours than that.
    std::vector<colorhist_item> table;
    int colour_count = 257;
    if (colours) {
        check_census(*colours, distinct);
        for (const pixel& colour : *colours)
            table.push_back({colour});
        colour_count = int(table.size());
    } else {
        require(distinct > 256, "census gave up on an image of at most 256 colours");
    }
    const int bits_per_pixel = set_colour_table(table.data(), colour_count);
    if (colours) check_lookup(width, height, *colours);

    const std::size_t expected = 31 + (bits_per_pixel == 8 ? 768 : 0) +
                                 std::size_t(height) * raster_row_bytes(width, bits_per_pixel);
    const std::size_t written =
        write_into_memory(width, height, bits_per_pixel, colour_count, maxval);
    require(written == expected, "raster size differs from what its header implies");

    ppm_freecolorhash(colour_lookup);
    colour_lookup = nullptr;
}

// A failure of a reading from memory: one line, naming the memory, that says
// " at byte offset N" exactly when the error's offset is N.
void check_failure(const tollax::input_error& e) {
    require(is_one_printable_line(e.what()), "message is not one printable line");
    require(std::string(e.subject()) == "memory", "a reading from memory names another subject");
    const std::string what = e.what();
    const bool says_offset = what.find(" at byte offset ") != std::string::npos;
    require(says_offset == e.offset().has_value(), "the message and the offset disagree");
    if (says_offset)
        require(what.find(" at byte offset " + std::to_string(*e.offset())) != std::string::npos,
                "the message names another offset");
}

// The bytes as a stream of images, read one after another as a program that takes every image
// of a stream reads them: each reading takes some bytes, and none beyond the input, until only
// white space is left or an image is bad.
void read_every_image(const std::uint8_t* data, std::size_t size) {
    try {
        for (std::size_t at = 0;;) {
            std::size_t used = 0;
            std::optional<tollax::image> next =
                tollax::read_next_image(data + at, size - at, used, program_limit);
            require(used <= size - at, "a reading took more bytes than there are");
            if (!next) break;
            require(used > 0, "a reading took an image from no bytes");
            image_pixels = std::move(next->pixels);
            check_samples(next->width, next->height, next->maxval);
            at += used;
        }
    } catch (const tollax::input_error& e) {
        check_failure(e);
    } catch (const std::bad_alloc&) {
        // As for the first image.
    }
    image_pixels = pixel_grid();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        // The bytes where they are, as a program that keeps running reads them.
        tollax::image image = tollax::read_image(data, size, program_limit);
        image_pixels = std::move(image.pixels);
        check_samples(image.width, image.height, image.maxval);
        convert(image.width, image.height, image.maxval);
    } catch (const tollax::input_error& e) {
        check_failure(e);
    } catch (const std::bad_alloc&) {
        // Reported by the program as a message; not a finding.
    }
    image_pixels = pixel_grid();
    read_every_image(data, size);
    return 0;
}
