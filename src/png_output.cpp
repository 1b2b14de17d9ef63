// SPDX-License-Identifier: MIT
#include "png_output.h"
#include "command_options.h"

#include <tollax/tollax.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <dlfcn.h>
#include <memory>
#include <optional>
#include <spng.h>
#include <string>
#include <system_error>
#include <vector>

namespace {

// libspng, opened the first time a PNG image is written: ileaf2pnm writing PNM, the common
// case, does not load it and zlib, which would cost a small conversion a tenth of its time.
struct encoder_library {
    // decltype takes each pointer's type from the declaration in spng.h, so the signatures cannot
    // drift apart, and it does not evaluate its operand, so the program needs no link to the
    // function itself.
    decltype(&::spng_ctx_new) spng_ctx_new;
    decltype(&::spng_ctx_free) spng_ctx_free;
    decltype(&::spng_set_png_stream) spng_set_png_stream;
    decltype(&::spng_set_ihdr) spng_set_ihdr;
    decltype(&::spng_set_plte) spng_set_plte;
    decltype(&::spng_encode_image) spng_encode_image;
    decltype(&::spng_encode_row) spng_encode_row;
    decltype(&::spng_strerror) spng_strerror;
};

// The library of the major version whose header this was built with: libspng.so.0.
#define ILEAF2PNM_TEXT(x) #x
// The second macro lets SPNG_VERSION_MAJOR expand to its number before # makes text of it; with #
// applied directly, the name of the macro would end up in the string.
#define ILEAF2PNM_SPNG_SONAME(major) "libspng.so." ILEAF2PNM_TEXT(major)
constexpr const char* spng_soname = ILEAF2PNM_SPNG_SONAME(SPNG_VERSION_MAJOR);

// Ends the program with a message when libspng cannot be loaded.
const encoder_library& spng() {
    // A static local is initialised once, on the first call; later calls just return it. The
    // handle is never closed, because the pointers must stay valid until the program ends.
    static const encoder_library library = [] {
        // RTLD_NOW resolves the library's symbols here, so that an unresolved function shows
        // before encoding starts and not in the middle of an image.
        void* handle = dlopen(spng_soname, RTLD_NOW | RTLD_LOCAL);
        auto find = [&](const char* name) {
            // A failed dlopen gets no check of its own: the first lookup sees the null handle, and
            // dlerror still holds the reason.
            void* function = handle != nullptr ? dlsym(handle, name) : nullptr;
            if (function == nullptr) {
                const char* why = dlerror();
                pm_error(output_file_name != nullptr ? output_file_name : "standard output",
                         "cannot write a PNG image: %s (of the package libspng0)",
                         why != nullptr ? why : spng_soname);
            }
            return function;
        };
        encoder_library l{};
        // dlsym returns void*, so each result is cast to its member's type. find does not return
        // null, so every pointer is callable once the structure is complete.
        l.spng_ctx_new = reinterpret_cast<decltype(l.spng_ctx_new)>(find("spng_ctx_new"));
        l.spng_ctx_free = reinterpret_cast<decltype(l.spng_ctx_free)>(find("spng_ctx_free"));
        l.spng_set_png_stream =
            reinterpret_cast<decltype(l.spng_set_png_stream)>(find("spng_set_png_stream"));
        l.spng_set_ihdr = reinterpret_cast<decltype(l.spng_set_ihdr)>(find("spng_set_ihdr"));
        l.spng_set_plte = reinterpret_cast<decltype(l.spng_set_plte)>(find("spng_set_plte"));
        l.spng_encode_image =
            reinterpret_cast<decltype(l.spng_encode_image)>(find("spng_encode_image"));
        l.spng_encode_row = reinterpret_cast<decltype(l.spng_encode_row)>(find("spng_encode_row"));
        l.spng_strerror = reinterpret_cast<decltype(l.spng_strerror)>(find("spng_strerror"));
        return l;
    }();
    return library;
}

struct context_deleter {
    // Also runs when an exception leaves write_png, so the context is freed on failure too.
    void operator()(spng_ctx* context) const { spng().spng_ctx_free(context); }
};

// libspng's output, to stdout; the error number of a refused write is kept for the exception.
int write_to_stdout(spng_ctx*, void* user, void* bytes, std::size_t length) {
    if (std::fwrite(bytes, 1, length, stdout) == length) return 0;
    *static_cast<int*>(user) = errno;
    // libspng passes this status back from the call that caused the write, where check in
    // write_png turns it into an exception with the saved errno.
    return SPNG_IO_ERROR;
}

// The PNG palette's index of each of the raster's colour indices: the first index of its
// colour, so that a palette that repeats a colour gives it once.
std::array<std::uint8_t, 256> first_indices(const tollax::raster_decoder& decoder) {
    const int count = decoder.header().colour_count;
    std::array<std::array<unsigned char, 3>, 256> colours{};
    std::array<std::uint8_t, 256> first{};
    for (int i = 0; i < count; ++i) {
        colours[std::size_t(i)] = decoder.palette_colour(i);
        // The search includes entry i, which has just been stored, so it always finds something:
        // for colours A, B, A the results are 0, 1, 0. Entries from count on stay 0.
        first[std::size_t(i)] = std::uint8_t(
            std::find(colours.begin(), colours.begin() + i + 1, colours[std::size_t(i)]) -
            colours.begin());
    }
    return first;
}

} // namespace

bool names_a_png_file(std::string_view name) {
    const std::string_view suffix = ".png";
    // The length test comes first, as the subtraction from name.end() needs at least four
    // characters. A name that is only ".png" does not count.
    return name.size() > suffix.size() &&
           std::equal(suffix.begin(), suffix.end(), name.end() - suffix.size(), [](char a, char b) {
               // Only the name's character is lowered, since the suffix is lower case already:
               // "scan.PNG" matches.
               return a == std::tolower(static_cast<unsigned char>(b));
           });
}

// Decodes and encodes one row at a time, so no whole image is held here. The raster must still be
// at its first row. The libspng calls depend on their order: stream, header, palette, start of
// encoding, then the rows from top to bottom.
void write_png(tollax::raster_reader& raster) {
    const tollax::raster_decoder& decoder = raster.decoder();
    const tollax::raster_header& header = decoder.header();
    // Checked before libspng is loaded or a byte is written, so standard output stays empty in
    // this case.
    if (header.width == 0 || header.height == 0)
        throw tollax::input_error("the image is " + std::to_string(header.width) + " x " +
                                      std::to_string(header.height) +
                                      " pixels: a PNG image holds at least one pixel",
                                  {}, std::nullopt);
    std::unique_ptr<spng_ctx, context_deleter> context(spng().spng_ctx_new(SPNG_CTX_ENCODER));
    if (!context) throw std::bad_alloc();
    int write_error = 0;
    auto check = [&](int status) {
        // SPNG_EOI comes with the last row and means that the image is complete, so it is no
        // error.
        if (status == 0 || status == SPNG_EOI) return;
        if (status == SPNG_EMEM) throw std::bad_alloc();
        // A failure other than a refused write leaves write_error at 0; EIO then stands in, so
        // that the exception never carries the number for success.
        throw std::system_error(write_error != 0 ? write_error : EIO, std::generic_category(),
                                spng().spng_strerror(status));
    };
    check(spng().spng_set_png_stream(context.get(), write_to_stdout, &write_error));
    spng_ihdr ihdr{};
    ihdr.width = std::uint32_t(header.width);
    ihdr.height = std::uint32_t(header.height);
    ihdr.bit_depth = header.bits_per_pixel == 1 ? 1 : 8;
    ihdr.color_type = header.bits_per_pixel == 1   ? SPNG_COLOR_TYPE_GRAYSCALE
                      : header.bits_per_pixel == 8 ? SPNG_COLOR_TYPE_INDEXED
                                                   : SPNG_COLOR_TYPE_TRUECOLOR;
    check(spng().spng_set_ihdr(context.get(), &ihdr));
    std::array<std::uint8_t, 256> first_index{};
    if (header.bits_per_pixel == 8) {
        spng_plte plte{};
        // PNG does not allow an empty palette, so a colour count of 0 still gives one entry.
        plte.n_entries = std::uint32_t(std::max(header.colour_count, 1));
        for (std::uint32_t i = 0; i < plte.n_entries; ++i) {
            const auto rgb = decoder.palette_colour(int(i));
            plte.entries[i] = {rgb[0], rgb[1], rgb[2], 255};
        }
        check(spng().spng_set_plte(context.get(), &plte));
        first_index = first_indices(decoder);
    }
    // With no image and SPNG_ENCODE_PROGRESSIVE this only starts the encoding; the rows follow
    // through spng_encode_row. SPNG_ENCODE_FINALIZE has the end of the PNG written after the last
    // one. SPNG_FMT_PNG means that rows arrive in the layout the header declares, 1-bit pixels
    // packed.
    check(spng().spng_encode_image(context.get(), nullptr, 0, SPNG_FMT_PNG,
                                   SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE));
    // A row of 10 pixels takes 2 bytes at 1 bit per pixel, 10 at 8 and 30 at 24.
    const auto width = std::size_t(header.width);
    // PNG grey 0 is black: a raster's 1-bit (black) becomes a 0-bit.
    std::vector<unsigned char> row(header.bits_per_pixel == 1   ? (width + 7) / 8
                                   : header.bits_per_pixel == 8 ? width
                                                                : 3 * width);
    for (int y = 0; y < header.height; ++y) {
        raster.read_row();
        if (header.bits_per_pixel == 1) {
            // Inverting whole bytes also flips the unused bits after the last pixel, which PNG
            // readers ignore.
            decoder.bit_row(row.data());
            for (unsigned char& bits : row)
                bits = static_cast<unsigned char>(~bits);
        } else if (header.bits_per_pixel == 8) {
            // first_index has 256 entries, so every byte value is a valid subscript.
            decoder.index_row(row.data());
            for (unsigned char& index : row)
                index = first_index[index];
        } else {
            decoder.rgb_row(row.data());
        }
        // The length must be that of exactly one row. A write refused by stdout can surface at any
        // row, and check then ends the loop by throwing.
        check(spng().spng_encode_row(context.get(), row.data(), row.size()));
    }
}
