// SPDX-License-Identifier: MIT
// Exporting a raster: the drawable's pixels, read from its GEGL buffer in the format that
// GIMP's PNG export writes, go to tollax's encoder as rows in memory.
#include "raster_export.h"

#include <tollax/tollax.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <new>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

// The drawable's pixels as the PNG export takes them: perceptual (gamma-encoded) samples, 8
// bits for an 8-bit image and 16 for any of higher precision; an indexed drawable as the
// colours of its indices.
struct drawable_pixels {
    std::vector<unsigned char> bytes;
    tollax::pixel_rows rows;
};

drawable_pixels read_pixels(gint32 drawable) {
    const bool alpha = gimp_drawable_has_alpha(drawable);
    const bool grey = gimp_drawable_is_gray(drawable);
    const GimpPrecision precision = gimp_image_get_precision(gimp_item_get_image(drawable));
    const bool eight_bits =
        precision == GIMP_PRECISION_U8_GAMMA || precision == GIMP_PRECISION_U8_LINEAR;
    const int channels = (grey ? 1 : 3) + (alpha ? 1 : 0);
    const std::string format_name =
        std::string(grey ? "Y'" : "R'G'B'") + (alpha ? "A" : "") + (eight_bits ? " u8" : " u16");

    drawable_pixels pixels;
    const int width = gimp_drawable_width(drawable);
    const int height = gimp_drawable_height(drawable);
    const std::size_t stride = std::size_t(width) * std::size_t(channels) * (eight_bits ? 1 : 2);
    pixels.bytes.resize(stride * std::size_t(height));
    GeglBuffer* buffer = gimp_drawable_get_buffer(drawable);
    const GeglRectangle area{0, 0, width, height};
    gegl_buffer_get(buffer, &area, 1.0, babl_format(format_name.c_str()), pixels.bytes.data(),
                    GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
    g_object_unref(buffer);
    pixels.rows = {.data = pixels.bytes.data(),
                   .width = width,
                   .height = height,
                   .stride = std::ptrdiff_t(stride),
                   .channels = channels,
                   .bits = eight_bits ? 8 : 16};
    return pixels;
}

// "<directory>/.<name>.<six random letters or digits>", beside the file it becomes, so that
// the rename stays within one file system.
std::string temporary_name_for(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device entropy;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    std::string temporary = name.substr(0, base) + "." + name.substr(base, 240) + ".";
    for (int i = 0; i < 6; ++i)
        temporary += letters[pick(entropy)];
    return temporary;
}

[[noreturn]] void fail(const std::string& what, int error) {
    throw export_failure{what + ": " + g_strerror(error)};
}

// A new temporary file beside name, with the permissions a new file gets (0666 less the
// umask); its name in temporary.
int create_temporary(const std::string& name, std::string& temporary) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = temporary_name_for(name);
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        if (errno != EEXIST) break;
    }
    fail("cannot create a file beside '" + name + "'", errno);
}

// Encodes the pixels to the stream; a failed write throws export_failure.
void encode(const tollax::pixel_rows& rows, std::FILE* file, const export_choices& choices) {
    std::optional<tollax::colour_reduction> reduction;
    if (choices.colours != 0)
        reduction =
            tollax::colour_reduction{.max_colours = choices.colours, .dither = choices.dither != 0};
    try {
        tollax::encode_raster(rows, file, reduction);
    } catch (const std::system_error& e) {
        fail("cannot write the raster", e.code().value());
    } catch (const std::invalid_argument& e) {
        throw export_failure{e.what()};
    }
}

} // namespace

void export_raster(gint32 drawable, const char* filename, const export_choices& choices) {
    try {
        const drawable_pixels pixels = read_pixels(drawable);
        const std::string name = filename;

        struct stat status {};
        if (stat(filename, &status) == 0 && !S_ISREG(status.st_mode)) {
            if (S_ISDIR(status.st_mode)) throw export_failure{"cannot replace a directory"};
            std::FILE* file = std::fopen(filename, "wb");
            if (file == nullptr) fail("cannot open the file", errno);
            try {
                encode(pixels.rows, file, choices);
            } catch (...) {
                std::fclose(file);
                throw;
            }
            if (std::fclose(file) != 0) fail("cannot write the raster", errno);
            return;
        }

        std::string temporary;
        const int fd = create_temporary(name, temporary);
        std::FILE* file = fdopen(fd, "wb");
        if (file == nullptr) {
            const int error = errno;
            close(fd);
            unlink(temporary.c_str());
            fail("cannot write the raster", error);
        }
        try {
            encode(pixels.rows, file, choices);
            if (fsync(fd) != 0) fail("cannot write the raster", errno);
        } catch (...) {
            std::fclose(file);
            unlink(temporary.c_str());
            throw;
        }
        if (std::fclose(file) != 0) {
            const int error = errno;
            unlink(temporary.c_str());
            fail("cannot write the raster", error);
        }
        if (std::rename(temporary.c_str(), filename) != 0) {
            const int error = errno;
            unlink(temporary.c_str());
            fail("cannot put the raster in place", error);
        }
    } catch (const std::bad_alloc&) {
        throw export_failure{"not enough memory to export the raster"};
    }
}
