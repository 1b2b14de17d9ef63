// SPDX-License-Identifier: MIT
// tollax: a small library for reading PNM images (PBM, PGM, PPM and PAM), taking a colour
// census of them and looking up a pixel's colour index.
//
// The operations that end in an error never return: they write one line,
// "<program>: <file>: <what is wrong>", to standard error and exit with status 1.
#ifndef TOLLAX_TOLLAX_H
#define TOLLAX_TOLLAX_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The version of this header and of the library built with it, libtollax.so.MAJOR.MINOR.PATCH,
// for a program to test with the preprocessor. The library's SONAME, libtollax.so.MAJOR,
// changes only with the major version.
#define TOLLAX_VERSION_MAJOR 1
#define TOLLAX_VERSION_MINOR 1
#define TOLLAX_VERSION_PATCH 0

#if defined(__GNUC__)
#define TOLLAX_API __attribute__((visibility("default")))
#define TOLLAX_PRINTF_FORMAT(format_index, first_argument)                                         \
    __attribute__((format(printf, format_index, first_argument)))
#else
#define TOLLAX_API
#define TOLLAX_PRINTF_FORMAT(format_index, first_argument)
#endif

// One sample of a pixel, between 0 and the image's maxval (at most 65535).
using pixval = std::uint32_t;

struct pixel {
    pixval r, g, b;
};

// The decoded image: height rows of width pixels, stored row after row in one block.
// grid[y] is row y; grid[y][x] its pixel x, counted from the left.
class TOLLAX_API pixel_grid {
  public:
    pixel_grid() = default;
    pixel_grid(pixel* pixels, std::size_t width) noexcept : pixels_(pixels), width_(width) {}
    pixel_grid(pixel_grid&& other) noexcept;
    pixel_grid& operator=(pixel_grid&& other) noexcept;
    pixel_grid(const pixel_grid&) = delete;
    pixel_grid& operator=(const pixel_grid&) = delete;
    ~pixel_grid();

    pixel* operator[](std::size_t row) const noexcept { return pixels_ + row * width_; }

  private:
    pixel* pixels_ = nullptr; // from std::malloc; owned
    std::size_t width_ = 0;
};

// One entry of a colour table: a distinct colour of the image.
struct colorhist_item {
    pixel color;
};
using colorhist_vector = colorhist_item*;

// The colour lookup: answers a colour with its index in the colour table it was built from.
using colorhash_table = struct colorhash*;

// Remembers the program's name for messages: the last part of argv[0]. Until it is called,
// messages name "tollax". Leaves the count and the arguments as they are.
TOLLAX_API void ppm_init(int* argcP, char* argv[]);

// Opens a file for reading; "-" names standard input. Refuses what cannot be opened or read
// as a file (missing, no permission, a directory).
TOLLAX_API std::FILE* pm_openr(const char* name);

// Releases a stream from pm_openr, or standard input.
TOLLAX_API void pm_close(std::FILE* file);

// Writes "usage: <program> <synopsis>" to standard error and exits with status 2.
[[noreturn]] TOLLAX_API void pm_usage(const char* synopsis);

// Writes "<program>: <subject>: <message>" to standard error and exits with status 1.
[[noreturn]] TOLLAX_API void pm_error(const char* subject, const char* format, ...)
    TOLLAX_PRINTF_FORMAT(2, 3);

// Sets the largest width and height that ppm_readppm accepts (by default any that an int
// holds). A larger image is refused right after its header, with a message that names the
// limit, before any of its pixels is read.
TOLLAX_API void ppm_setmaxsize(int maxcols, int maxrows);

// Reads the first PNM image of the stream. Grey and bilevel images become pixels whose three
// samples are equal; in a PBM a black bit becomes 0 and a white bit 1, with maxval 1. An image
// whose pixels need more memory than the process may use (physical memory plus swap, within
// its resource limits) is refused right after its header. The stream is read through its
// descriptor, and only as far as the image needs; it must not have been read through stdio
// before, except a regular file.
TOLLAX_API pixel_grid ppm_readppm(std::FILE* file, int* colsP, int* rowsP, pixval* maxvalP);

// Counts the distinct colours of the image, stopping at the first one beyond maxcolors.
// Returns the colour table, brightest first (by 299 R + 587 G + 114 B, ties by R, then G,
// then B, ascending), and its size in *colorsP; or, when the image has more than maxcolors
// colours, returns nullptr and sets *colorsP to maxcolors + 1.
TOLLAX_API colorhist_vector ppm_computecolorhist(const pixel_grid& pixels, int cols, int rows,
                                                 int maxcolors, int* colorsP);

// Builds the colour lookup for a colour table of ncolors entries.
TOLLAX_API colorhash_table ppm_colorhisttocolorhash(colorhist_vector chv, int ncolors);

// The colour index of *p, or -1 when its colour is not in the table.
TOLLAX_API int ppm_lookupcolor(colorhash_table cht, const pixel* p);

// Releases a colour lookup from ppm_colorhisttocolorhash.
TOLLAX_API void ppm_freecolorhash(colorhash_table cht);

// Releases a colour table from ppm_computecolorhist.
TOLLAX_API void ppm_freecolorhist(colorhist_vector chv);

#endif
