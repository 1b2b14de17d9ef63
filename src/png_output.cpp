// SPDX-License-Identifier: MIT
#include "png_output.h"
#include "command_options.h"

#include <tollax/tollax.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <dlfcn.h>
#include <memory>
#include <spng.h>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace {

// libspng, opened the first time a PNG image is written: ileaf2pnm writing PNM, the common
// case, does not load it and zlib, which would cost a small conversion a tenth of its time.
struct encoder_library {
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
#define ILEAF2PNM_SPNG_SONAME(major) "libspng.so." ILEAF2PNM_TEXT(major)
constexpr const char* spng_soname = ILEAF2PNM_SPNG_SONAME(SPNG_VERSION_MAJOR);

// Ends the program with a message when libspng cannot be loaded.
const encoder_library& spng() {
    static const encoder_library library = [] {
        void* handle = dlopen(spng_soname, RTLD_NOW | RTLD_LOCAL);
        auto find = [&](const char* name) {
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
    void operator()(spng_ctx* context) const { spng().spng_ctx_free(context); }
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
    std::unique_ptr<spng_ctx, context_deleter> context(spng().spng_ctx_new(SPNG_CTX_ENCODER));
    if (!context) throw std::bad_alloc();
    int write_error = 0;
    auto check = [&](int status) {
        if (status == 0 || status == SPNG_EOI) return;
        if (status == SPNG_EMEM) throw std::bad_alloc();
        throw std::system_error(write_error != 0 ? write_error : EIO, std::generic_category(),
                                spng().spng_strerror(status));
    };
    check(spng().spng_set_png_stream(context.get(), write_to_stdout, &write_error));
    spng_ihdr ihdr{};
    ihdr.width = std::uint32_t(raster.width());
    ihdr.height = std::uint32_t(raster.height());
    ihdr.bit_depth = raster.bits_per_pixel() == 1 ? 1 : 8;
    ihdr.color_type = raster.bits_per_pixel() == 1   ? SPNG_COLOR_TYPE_GRAYSCALE
                      : raster.bits_per_pixel() == 8 ? SPNG_COLOR_TYPE_INDEXED
                                                     : SPNG_COLOR_TYPE_TRUECOLOR;
    check(spng().spng_set_ihdr(context.get(), &ihdr));
    if (raster.bits_per_pixel() == 8) {
        spng_plte plte{};
        plte.n_entries = std::uint32_t(std::max(raster.colour_count(), 1));
        for (std::uint32_t i = 0; i < plte.n_entries; ++i) {
            const auto rgb = raster.palette_colour(int(i));
            plte.entries[i] = {rgb[0], rgb[1], rgb[2], 255};
        }
        check(spng().spng_set_plte(context.get(), &plte));
    }
    const row_converter converter(raster);
    check(spng().spng_encode_image(context.get(), nullptr, 0, SPNG_FMT_PNG,
                                   SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE));
    std::vector<unsigned char> row(raster.pnm_row_size());
    const std::size_t png_row_size =
        raster.bits_per_pixel() == 8 ? std::size_t(raster.width()) : row.size();
    for (int y = 0; y < raster.height(); ++y) {
        raster.read_row(row.data());
        converter.convert(row);
        check(spng().spng_encode_row(context.get(), row.data(), png_row_size));
    }
}
