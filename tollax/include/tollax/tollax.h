// SPDX-License-Identifier: MIT
// tollax: a small library for reading images, taking a colour census of them and looking up a
// pixel's colour index. It reads PNM images (PBM, PGM, PPM and PAM) and Interleaf rasters
// itself, the latter also a row at a time (raster_decoder, raster_reader), and PNG, JPEG,
// GIF, TIFF and WebP images through its format modules; it writes Interleaf rasters
// (encode_raster).
//
// Two interfaces to the same operations:
// - The functions ppm_* and pm_*, which end the program on an error: they write one line,
//   "<program>: <file>: <what is wrong>", to standard error and exit with status 1.
// - For programs that keep running, namespace tollax (C++17 and later): an image read from a
//   stream or from memory, its colour census and the colour lookup. A failure comes back to
//   the caller as an exception; nothing there writes to standard error or ends the program.
#ifndef TOLLAX_TOLLAX_H
#define TOLLAX_TOLLAX_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The version of this header and of the library built with it, libtollax.so.MAJOR.MINOR.PATCH,
// for a program to test with the preprocessor. The library's SONAME, libtollax.so.MAJOR,
// changes only with the major version.
#define TOLLAX_VERSION_MAJOR 1
#define TOLLAX_VERSION_MINOR 6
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

// Releases a stream from pm_openr, or standard input, with the bytes read ahead of its next
// image.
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

// Sets the colour that transparent pixels are composited over when ppm_readppm reads an image
// with alpha (a PAM with an alpha channel, a PNG, GIF, TIFF or WebP with transparency), each
// sample 0 to 255; white by default.
TOLLAX_API void ppm_setbackground(int red, int green, int blue);

// Reads the next image of the stream: a PNM image, an Interleaf raster, or a PNG, JPEG, GIF,
// TIFF or WebP image, recognised by its first bytes. Grey and bilevel images become pixels
// whose three samples are equal; in a PBM or a 1-bit raster a black bit becomes 0 and a
// white bit 1, with maxval 1. An image whose
// pixels need more memory than the process may use (tollax::memory_ceiling()) is refused
// right after its header. The stream is read through its descriptor; it must not have been
// read through stdio before, except a regular file. A PNM image is read only as far as it
// goes: the stream is left just after it, so that a second call reads the image that follows;
// so is a raster. Any other format takes the rest of the stream.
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

#if __cplusplus >= 201703L
// The interface for programs that keep running. Every result owns its memory and frees it when
// it is destroyed. Each call takes what it needs as arguments and keeps nothing between calls:
// several threads may read, count and look up at once, each on its own objects (or several on
// one image, grid or lookup, which they only read). The std::span overload needs C++20.

#include <array>
#include <climits>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>
#if __cplusplus >= 202002L && __has_include(<span>)
#include <span>
#endif

namespace tollax {

// An input that is not a valid image, is cut short, is larger than the reading allows, or
// cannot be read. what() is one line of printable ASCII that says what is wrong and what was
// expected, the byte offset of the fault when it is known ("expected the width (a decimal
// number) at byte offset 3, found 'x'"), without the program's or the file's name: the line
// that ppm_readppm writes after "<program>: <file>: ".
class TOLLAX_API input_error : public std::runtime_error {
  public:
    input_error(const std::string& what, std::string_view subject,
                std::optional<std::uint64_t> offset)
        : std::runtime_error(what), subject_(std::make_shared<const std::string>(subject)),
          offset_(offset) {}
    ~input_error() override;

    // What was read: the name the reading was given (a file name, its bytes as given),
    // "standard input" or "memory".
    const char* subject() const noexcept { return subject_->c_str(); }

    // The byte offset, from the start of the input, that what() names; none when what() names
    // none (an empty input, an image too large, a failed read).
    std::optional<std::uint64_t> offset() const noexcept { return offset_; }

  private:
    // Shared, so that copying the exception cannot throw.
    std::shared_ptr<const std::string> subject_;
    std::optional<std::uint64_t> offset_;
};

// The largest image a reading accepts. An image beyond any of them is refused with an
// input_error right after its header, before memory is taken for its pixels.
struct size_limit {
    int max_width = INT_MAX;
    int max_height = INT_MAX;
    // The most memory, in bytes, that the image may take: its pixel grid, 12 bytes per pixel
    // (or, for a raster_decoder, the bytes per pixel of its caller's image).
    // By default memory_ceiling(); a value given here is taken as it is, above the ceiling too.
    std::optional<std::uint64_t> max_memory = std::nullopt;
};

// The colour that transparent pixels are composited over, 8 bits a sample: white by default,
// as the page is.
struct background_colour {
    std::uint8_t r = 255, g = 255, b = 255;
};

// A decoded image: its pixel grid, which owns the pixels, with its width, height and maxval.
// Grey and bilevel images have pixels whose three samples are equal; in a PBM a black bit is
// the sample 0 and a white bit 1, with maxval 1.
struct image {
    pixel_grid pixels;
    int width = 0;
    int height = 0;
    pixval maxval = 0;
};

// The most memory this process may use: physical memory plus swap, within its resource limits
// (RLIMIT_AS, RLIMIT_DATA) and the memory limit of its control group (cgroup v1 or v2).
TOLLAX_API std::uint64_t memory_ceiling();

// Reads the next image of the stream, from its position on: a PNM image (PBM, PGM, PPM, PAM),
// an Interleaf raster, or a PNG, JPEG, GIF, TIFF or WebP image, recognised by its first bytes;
// nothing when only white space is left, the end of a stream of images. The stream is read
// through its descriptor; it must not have been read through stdio before, except a regular
// file. A PNM image or a raster is read only as far as it goes, and the reading returns as
// soon as it is complete,
// without waiting for more on a pipe that stays open: a regular file's position is left just
// after the image, and the bytes read ahead from a pipe or a terminal stay with the stream
// for its next reading (until pm_close or forget_stream). Any other format takes the rest of
// the stream. Pixels with alpha are composited over the background. Failures name the input
// `name`; without one, the file name that pm_openr opened the stream under, or "standard
// input"; their offsets count from the reading's start. Throws input_error, or
// std::bad_alloc when memory runs out.
TOLLAX_API std::optional<image> read_next_image(std::FILE* file, const size_limit& limit = {},
                                                std::string_view name = {},
                                                background_colour background = {});

// As read_next_image, but an input without an image is an input_error ("the input is
// empty"), and pixels with alpha are composited over white.
TOLLAX_API image read_image(std::FILE* file, const size_limit& limit = {},
                            std::string_view name = {});

// Drops the bytes that readings read ahead from the stream (a pipe's or a terminal's): call it
// before closing a stream that pm_close does not close. Nothing for a stream never read.
TOLLAX_API void forget_stream(std::FILE* file);

namespace detail {
// read_image from memory; its types are the same on every architecture.
TOLLAX_API image read_memory(const unsigned char* begin, const unsigned char* end,
                             const size_limit& limit);
// read_next_image from memory: *used is set to the bytes the image took, white space before
// it included (all of them for a format other than PNM, or when nothing is found). (unsigned
// long long, not std::uint64_t, has the same name in the symbol on every architecture.)
TOLLAX_API std::optional<image>
read_next_in_memory(const unsigned char* begin, const unsigned char* end, unsigned long long* used,
                    const size_limit& limit, background_colour background);
} // namespace detail

// Reads the first image of the size bytes at data, which are only read and need to stay
// there only during the call. Failures name the input "memory". Throws as read_image above.
inline image read_image(const void* data, std::size_t size, const size_limit& limit = {}) {
    const auto* begin = static_cast<const unsigned char*>(data);
    return detail::read_memory(begin, begin + size, limit);
}

// Reads the next image of the size bytes at data, or nothing when they hold only white space;
// sets used to the bytes read, so that the following image starts at data + used. Throws as
// read_next_image above; its offsets count from data.
inline std::optional<image> read_next_image(const void* data, std::size_t size, std::size_t& used,
                                            const size_limit& limit = {},
                                            background_colour background = {}) {
    const auto* begin = static_cast<const unsigned char*>(data);
    unsigned long long taken = 0;
    std::optional<image> next =
        detail::read_next_in_memory(begin, begin + size, &taken, limit, background);
    used = std::size_t(taken);
    return next;
}
#if __cplusplus >= 202002L && defined(__cpp_lib_span)
inline image read_image(std::span<const unsigned char> bytes, const size_limit& limit = {}) {
    return detail::read_memory(bytes.data(), bytes.data() + bytes.size(), limit);
}

// Reads the next image of the bytes, which then start after it; nothing when they hold only
// white space.
inline std::optional<image> read_next_image(std::span<const unsigned char>& bytes,
                                            const size_limit& limit = {},
                                            background_colour background = {}) {
    unsigned long long used = 0;
    auto next = detail::read_next_in_memory(bytes.data(), bytes.data() + bytes.size(), &used, limit,
                                            background);
    bytes = bytes.subspan(std::size_t(used));
    return next;
}
#endif

// The distinct colours of the first cols x rows pixels of the grid, brightest first (by
// 299 R + 587 G + 114 B, ties by R, then G, then B, ascending); nothing when there are more
// than max_colours of them, in which case the count stops at the first one beyond. Throws
// std::bad_alloc.
TOLLAX_API std::optional<std::vector<pixel>> take_census(const pixel_grid& pixels, int cols,
                                                         int rows, int max_colours);

inline std::optional<std::vector<pixel>> take_census(const image& picture, int max_colours) {
    return take_census(picture.pixels, picture.width, picture.height, max_colours);
}

// How reduce_colours reduces an image: to at most max_colours colours (2 to 256), with the
// error of each pixel diffused to its neighbours (serpentine Floyd-Steinberg) or not.
struct colour_reduction {
    int max_colours = 256;
    bool dither = true;
};

// Reduces the first cols x rows pixels of the grid, in place, to at most how.max_colours
// colours and returns the palette they are drawn from. An image of at most that many colours
// is left as it is, and its colours, as take_census gives them, are the palette. Any other is
// first scaled to maxval 255 as the raster does (s * 255 / maxval, truncated; *maxvalP
// becomes 255), then every pixel becomes its nearest palette colour (by the squared distance
// in red, green and blue), or with dithering the one nearest to the middle of the 4 x 4 x 4
// cell of colours that holds it plus the error diffused from the pixels before it. The palette is
// chosen to make the mean squared error small: a histogram of the colours at 6 bits a sample, split
// into boxes by variance, then refined by k-means. The result depends on the pixels alone: the same
// on every run, whether the work is shared with a second core or not. Throws std::invalid_argument
// for a count outside 2 to 256, std::bad_alloc.
TOLLAX_API std::vector<pixel> reduce_colours(pixel_grid& pixels, int cols, int rows,
                                             pixval* maxvalP, const colour_reduction& how);

inline std::vector<pixel> reduce_colours(image& picture, const colour_reduction& how = {}) {
    return reduce_colours(picture.pixels, picture.width, picture.height, &picture.maxval, how);
}

// Turns the first cols x rows pixels of the grid grey: each sample becomes the pixel's
// brightness, the one take_census sorts by, (299 R + 587 G + 114 B) / 1000 rounded to the
// nearest. An image of maxval above 255 becomes 8 bits, as a grey scan is expected to be:
// *maxvalP becomes 255 and the brightness is scaled to it, rounded; any other keeps its maxval.
TOLLAX_API void make_grey(pixel_grid& pixels, int cols, int rows, pixval* maxvalP);

inline void make_grey(image& picture) {
    make_grey(picture.pixels, picture.width, picture.height, &picture.maxval);
}

// The colour lookup: the index of a colour in the colour table it was built from. It keeps a
// copy of the colours. It can be moved but not copied; a lookup moved from may only be
// assigned to or destroyed.
class TOLLAX_API colour_lookup {
  public:
    // Throws std::bad_alloc.
    explicit colour_lookup(const std::vector<pixel>& colours);
    colour_lookup(colour_lookup&& other) noexcept;
    colour_lookup& operator=(colour_lookup&& other) noexcept;
    colour_lookup(const colour_lookup&) = delete;
    colour_lookup& operator=(const colour_lookup&) = delete;
    ~colour_lookup();

    // The index of p's colour in the table, or -1 when the table does not hold it.
    int find(const pixel& p) const noexcept;

  private:
    ::colorhash* table_;
};

// An Interleaf raster, the format that ileafconv writes, as read by raster_decoder: every
// integer big-endian.
//
//   offset  size  content
//        0     4  signature 0x89 'O' 'P' 'S'
//        4     2  version: 4
//        6     4  75, 75
//       10     4  byte-order mark 0x01 0x02 0x03 0x04
//       14     4  0
//       18     2  width
//       20     2  height
//       22     2  bits per pixel: 1, 8 or 24
//       24     1  0
//       25     1  kind: 0x20 at 1 bit per pixel, 0x29 at 8 and 24
//       26     3  0
//       29     2  colour count at 8 bits per pixel, else 0
//       31   768  palette, 8 bits per pixel only: 256 red, 256 green, 256 blue bytes
//   31/799     -  rows, top to bottom, each padded with 0x00 to an even length:
//                   1 bit:   8 pixels a byte, leftmost in the top bit; 1 = index not 0
//                   8 bits:  the colour index of each pixel
//                   24 bits: a red, a green and a blue plane row
struct raster_header {
    int width = 0;          // 0 to 65535
    int height = 0;         // 0 to 65535
    int bits_per_pixel = 0; // 1, 8 or 24
    int colour_count = 0;   // the palette's colours in use at 8 bits per pixel (0 to 256), else 0
};

// Decodes an Interleaf raster from its bytes, step by step, however they arrive (a stream,
// the pieces of a download): the header, at 8 bits per pixel the palette, then the rows from
// the top. The caller gives each step exactly next_size() bytes; memory is bounded by a row.
// Every field is checked, and every colour index against the colour count, as its step is
// taken. A failure throws input_error, whose offset counts from the raster's first byte and
// whose subject is the name given; after one, the decoder may only be destroyed.
class TOLLAX_API raster_decoder {
  public:
    // The image that the caller makes of the raster takes image_bytes_per_pixel bytes a pixel
    // (12 for a pixel grid, 3 for 8-bit RGB, 0 for a caller that passes the rows on and keeps
    // no image): a raster beyond the limit, for an image of that size, is refused when its
    // header is taken. Throws std::bad_alloc.
    explicit raster_decoder(const size_limit& limit = {},
                            std::size_t image_bytes_per_pixel = sizeof(pixel),
                            std::string_view name = "memory");
    raster_decoder(raster_decoder&& other) noexcept;
    raster_decoder& operator=(raster_decoder&& other) noexcept;
    raster_decoder(const raster_decoder&) = delete;
    raster_decoder& operator=(const raster_decoder&) = delete;
    ~raster_decoder();

    // The bytes that the next step takes: 31 for the header, 768 for the palette, then each
    // row's bytes with its padding; 0 once the last row is taken (and for each row of a
    // raster 0 pixels wide, whose rows_taken() still counts up to the height).
    std::size_t next_size() const noexcept;
    // Takes the next step from its next_size() bytes at bytes. Throws input_error.
    void take(const unsigned char* bytes);
    // Throws the input_error of an input that ends after the first got bytes (fewer than
    // next_size()) of the next step, which are at bytes: "the header ends after 12 of its 31
    // bytes at byte offset 12", or "not an Interleaf raster: ..." when they show that the
    // signature is wrong.
    [[noreturn]] void fail_short(const unsigned char* bytes, std::size_t got) const;

    // Once the header is taken (and, at 8 bits per pixel, the palette):
    bool header_taken() const noexcept;
    const raster_header& header() const noexcept;
    // At 8 bits per pixel, the palette's colour at index (below 256), as red, green, blue.
    std::array<unsigned char, 3> palette_colour(int index) const noexcept;
    // The rows taken so far; the last of them is the current row.
    int rows_taken() const noexcept;

    // The current row, as the caller's image wants it:
    // - 3 x width bytes of 8-bit red, green, blue: at 1 bit per pixel a 1-bit black (0, 0, 0)
    //   and a 0-bit white (255, 255, 255), at 8 bits the palette's colours;
    void rgb_row(unsigned char* rgb) const noexcept;
    // - at 1 bit per pixel, (width + 7) / 8 bytes as in a PBM: a 1-bit black, the leftmost
    //   pixel in the top bit, the bits beyond the width 0;
    void bit_row(unsigned char* bits) const noexcept;
    // - at 8 bits per pixel, width bytes: the colour indices.
    void index_row(unsigned char* indices) const noexcept;
    // - as an image of the raster's own depth holds it, depth_row_size() bytes: bit_row's at 1
    //   bit per pixel, index_row's at 8 and rgb_row's at 24.
    void depth_row(unsigned char* row) const noexcept;
    std::size_t depth_row_size() const noexcept;

  private:
    friend class raster_reader; // which reads each row into the decoder's own
    struct state;
    std::unique_ptr<state> state_;
};

// Reads an Interleaf raster from a stream, from its position on, through a raster_decoder.
// Failures name the input `name`; without one, the file name that pm_openr opened the stream
// under, or "standard input".
class TOLLAX_API raster_reader {
  public:
    // Reads and checks the header and, at 8 bits per pixel, the palette. Throws input_error.
    explicit raster_reader(std::FILE* input, const size_limit& limit = {},
                           std::size_t image_bytes_per_pixel = sizeof(pixel),
                           std::string_view name = {});
    const raster_decoder& decoder() const noexcept { return decoder_; }
    // Reads the next row, which becomes the decoder's current row. Throws input_error.
    void read_row();

  private:
    std::FILE* input_;
    std::string name_; // for a failed read
    raster_decoder decoder_;
    std::vector<unsigned char> step_;
};

// The pieces of the raster's layout, for a writer that makes the rows itself, as ileafconv
// does; encode_raster below is made of them. Each piece is written into the caller's memory.

// The header's bytes, and the palette's at 8 bits per pixel (256 red, 256 green, 256 blue).
inline constexpr std::size_t raster_header_size = 31;
inline constexpr std::size_t raster_palette_size = 768;

// The bytes that one row of the image takes, its padding to an even length (and at 24 bits
// all three plane rows) included: at 1 bit (width + 7) / 8, at 8 bits width, at 24 bits three
// times width, each plane row rounded up to an even count.
constexpr std::size_t raster_row_size(std::size_t width, int bits_per_pixel) {
    const std::size_t natural = bits_per_pixel == 1 ? (width + 7) / 8 : width;
    const std::size_t padded = natural + natural % 2;
    return bits_per_pixel == 24 ? 3 * padded : padded;
}

// Writes the raster_header_size bytes of the header of a raster of width x height pixels at
// bits_per_pixel (1, 8 or 24); colour_count (0 to 256) is the palette's colours in use,
// written at 8 bits per pixel only. Throws std::invalid_argument, writing nothing, for a width
// or height outside 0 to 65535 (the header's fields are 16 bits wide) or another depth.
TOLLAX_API void make_raster_header(int width, int height, int bits_per_pixel, int colour_count,
                                   unsigned char* header);

// How the raster scales a sample s of an image of maxval (1 to 65535) to a byte:
// s * 255 / maxval, truncated. Made once for an image: a table of maxval + 1 bytes.
class TOLLAX_API raster_scaling {
  public:
    // Throws std::invalid_argument for a maxval outside 1 to 65535, std::bad_alloc.
    explicit raster_scaling(pixval maxval);
    pixval maxval() const noexcept { return pixval(bytes_.size() - 1); }
    // The byte of a sample s, 0 to maxval.
    unsigned char operator()(pixval s) const noexcept { return bytes_[s]; }

  private:
    std::vector<unsigned char> bytes_;
};

// Writes the raster_palette_size bytes of the palette at 8 bits per pixel: the 256 entries of
// each of the component tables red, green and blue, samples of the image's maxval (0 beyond
// the colours in use), scaled.
TOLLAX_API void make_raster_palette(const pixval* red, const pixval* green, const pixval* blue,
                                    const raster_scaling& scaling, unsigned char* palette);

// Writes the raster_row_size(width, bits_per_pixel) bytes of a row at 1 or 8 bits per pixel
// from the colour indices of its width pixels, one byte each: at 8 bits the indices and the
// padding (indices may be row itself), at 1 bit eight pixels a byte, the leftmost in the top
// bit, a bit 1 where the index is not 0.
TOLLAX_API void pack_raster_row(const unsigned char* indices, int width, int bits_per_pixel,
                                unsigned char* row);

// Writes the raster_row_size(width, 24) bytes of a row at 24 bits per pixel: the red, the
// green and the blue plane row of the width pixels, their samples scaled.
TOLLAX_API void make_raster_plane_row(const pixel* pixels, int width, const raster_scaling& scaling,
                                      unsigned char* row);

// Pixels in the caller's memory, as a host program's image holds them: height rows of width
// pixels, row y starting at data + y * stride bytes (a negative stride for rows from the bottom
// up; its size at least a row's bytes). Each pixel is `channels` samples of `bits` bits (16: a
// std::uint16_t in the machine's byte order, at any alignment): 1 grey, 2 grey and alpha, 3
// red, green and blue, 4 red, green, blue and alpha. Pixels with alpha are composited over the
// background as the reading composites them (a PNG's, say); maxval is 255 at 8 bits, 65535 at
// 16.
struct pixel_rows {
    const void* data = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0;
    int channels = 3;
    int bits = 8;
    background_colour background = {};
};

// The byte layout of a pixel of rows that a host program holds, for a row_source. Samples are
// of the row_source's bits, 8 or 16 (a std::uint16_t in the machine's byte order, at any
// alignment), maxval 255 or 65535, in this order:
enum class pixel_layout : int {
    grey,               // grey
    grey_alpha,         // grey, alpha
    rgb,                // red, green, blue
    rgba,               // red, green, blue, alpha
    bgr,                // blue, green, red
    rgbx,               // red, green, blue and a fourth sample that is not read
    rgba_premultiplied, // red, green and blue multiplied by alpha, alpha (8 bits only)
    // 8 bits only: each pixel one 32-bit word in the machine's byte order, as Qt's QRgb
    // (bytes B, G, R, A on a little-endian machine, A, R, G, B on a big-endian one):
    xrgb32,              // 0xffRRGGBB, the top byte not read (QImage::Format_RGB32)
    argb32,              // 0xAARRGGBB (QImage::Format_ARGB32)
    argb32_premultiplied // 0xAARRGGBB, red, green and blue multiplied by alpha
                         // (QImage::Format_ARGB32_Premultiplied)
};

// Rows of a row_source at hand: `rows` rows (at least 1), the first at data, each next one
// stride bytes further (negative for rows stored from the bottom up; at least a row's bytes
// when the band holds more than one).
struct row_band {
    const void* data = nullptr;
    std::ptrdiff_t stride = 0;
    int rows = 0;
};

// A host's image as the encoder asks for its rows: height rows of width pixels of the layout.
// band(first) gives the rows from row `first` on, as many as the source has at hand: a pointer
// into the host's own image (one band of all the rows, for an image in memory), or a band of
// rows the source has just made (converted from a layout the encoder does not take, or packed
// by the host). The encoder asks for the bands in order, top to bottom, in two passes: one for
// the census, one for writing the rows (or one, into the copy of the image that a reduction
// makes); each time band(first) with first the row after the last band's. It calls band only
// from the thread that called encode_raster, and reads a band only until its next call of band
// or its return, so the source may reuse one buffer for every band. What band throws passes
// out of encode_raster. Pixels with alpha are composited over the background as the reading
// composites them (a PNG's); premultiplied ones (8 bits only) are first divided by their alpha
// as Qt's qUnpremultiply divides them, so that the raster is the one of the PNG that Qt writes
// of the image: a sample s of alpha a (1 to 254) becomes ((s * f + 0x8000) >> 16) & 0xff with
// f = 0x00ff00ff / a.
struct row_source {
    int width = 0;
    int height = 0;
    pixel_layout layout = pixel_layout::rgb;
    int bits = 8;
    background_colour background = {};
    std::function<row_band(int first)> band;
};

// Where an encoding puts the raster's bytes: each piece in order (the header, the palette,
// then each row), the whole raster once all are taken. A sink that cannot take them throws;
// its exception passes out of encode_raster, and the pieces taken before are not a raster.
using raster_sink = std::function<void(const unsigned char* bytes, std::size_t size)>;

// Encodes the image as an Interleaf raster, the bytes that ileafconv writes for the same pixels:
// the census (at most 256 colours, in take_census's order) chooses 1, 8 or 24 bits per pixel,
// and the raster's header, its palette and its rows go to the sink in order. With a
// reduction, the image is first reduced as reduce_colours reduces it (ileafconv --colors N,
// --no-dither). The rows are read twice, for the census and for the raster, and no copy of the
// image is made but for a reduction. Throws std::invalid_argument, before anything goes to the
// sink (a width or height beyond 65535 pixels, rows of other channels or bits, a stride shorter
// than a row, no data, a maxval outside 1 to 65535, a colour count outside 2 to 256),
// std::bad_alloc, or what the sink throws.
TOLLAX_API void encode_raster(const image& picture, const raster_sink& sink,
                              const std::optional<colour_reduction>& reduction = std::nullopt);
TOLLAX_API void encode_raster(const pixel_rows& rows, const raster_sink& sink,
                              const std::optional<colour_reduction>& reduction = std::nullopt);
// The same of a host's rows, asked for as they are needed (row_source). Throws as above, and
// std::invalid_argument for a source without band, of a layout other than the above, of bits
// other than 8 and 16 (8 for the 32-bit words and the premultiplied layouts), or that gives a
// band of no rows, of more rows than are left, without data or with a stride shorter than a
// row (in the writing's pass, after the raster's first pieces went to the sink); and what band
// throws, as it is.
TOLLAX_API void encode_raster(const row_source& rows, const raster_sink& sink,
                              const std::optional<colour_reduction>& reduction = std::nullopt);
// The same, written to a stream through stdio, which is flushed at the end: throws
// std::system_error (with errno) when a write or the flush fails.
TOLLAX_API void encode_raster(const image& picture, std::FILE* output,
                              const std::optional<colour_reduction>& reduction = std::nullopt);
TOLLAX_API void encode_raster(const pixel_rows& rows, std::FILE* output,
                              const std::optional<colour_reduction>& reduction = std::nullopt);
TOLLAX_API void encode_raster(const row_source& rows, std::FILE* output,
                              const std::optional<colour_reduction>& reduction = std::nullopt);

} // namespace tollax
#endif // C++17

#endif
