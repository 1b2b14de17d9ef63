// SPDX-License-Identifier: MIT
// The gdk-pixbuf loader of Interleaf rasters (image/x-interleaf, *.leaf, 0x89 "OPS"):
// gdk-pixbuf's incremental loading and its saving on one side, tollax's raster decoder and
// encoder on the other.
//
// Loading: the decoder takes the raster step by step (the header, at 8 bits per pixel the
// palette, then each row), each step's bytes whole. A step that lies whole in an increment is
// decoded where gdk-pixbuf put it; only a step that straddles increments is gathered into a
// buffer of one row first. Once the header is taken the pixbuf is made, at the raster's size,
// and announced; each row is then decoded straight into it, as 8-bit RGB, and announced too.
// The decoder applies the memory ceiling at the header, for an image of 3 bytes a pixel.
//
// A failure becomes a GError that carries the decoder's one-line message; the first one is
// kept and given again by any later call.
//
// Saving: the pixbuf's rows (RGB, or RGBA composited over white) go to tollax's encoder as
// they are, and its bytes to the FILE* or the save function, so a pixbuf gives the raster that
// ileafconv makes of the same pixels. The options "colors" and "dither" are ileafconv's
// --colors and --no-dither. A save function that fails, a write that fails, a bad option or a
// pixbuf the raster cannot hold is a GError, and the encoding stops there.
//
// No C++ exception leaves these functions.
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>
#undef GDK_PIXBUF_ENABLE_BACKEND

#include <tollax/tollax.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

// The pixbuf's rows: 3 bytes a pixel, each row 4-byte aligned, as gdk_pixbuf_new lays them.
constexpr int rgb_channels = 3;

struct interleaf_loading {
    interleaf_loading(GdkPixbufModuleSizeFunc size, GdkPixbufModulePreparedFunc prepared,
                      GdkPixbufModuleUpdatedFunc updated, gpointer data)
        : size_func(size), prepared_func(prepared), updated_func(updated), user_data(data) {}
    interleaf_loading(const interleaf_loading&) = delete;
    interleaf_loading& operator=(const interleaf_loading&) = delete;
    ~interleaf_loading() {
        if (pixbuf != nullptr) g_object_unref(pixbuf);
        if (failure != nullptr) g_error_free(failure);
    }

    GdkPixbufModuleSizeFunc size_func;
    GdkPixbufModulePreparedFunc prepared_func;
    GdkPixbufModuleUpdatedFunc updated_func;
    gpointer user_data;
    tollax::raster_decoder decoder{tollax::size_limit{}, rgb_channels};
    // The first bytes of a step that an increment ended inside.
    std::vector<unsigned char> partial_step;
    std::size_t partial_size = 0;
    GdkPixbuf* pixbuf = nullptr; // once the header is taken; a reference of our own
    int rows_in_pixbuf = 0;
    GError* failure = nullptr; // the first failure, given again by any later call
};

// A failure of the loading itself, beside the decoder's input_error.
struct loading_failure {
    GdkPixbufError code;
    std::string message;
};

void make_pixbuf(interleaf_loading& loading) {
    const tollax::raster_header& header = loading.decoder.header();
    if (header.width == 0 || header.height == 0)
        throw loading_failure{GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                              "the raster is " + std::to_string(header.width) + " x " +
                                  std::to_string(header.height) +
                                  " pixels: an image of no pixels cannot be shown"};
    if (loading.size_func != nullptr) {
        // The size that the caller would like; gdk-pixbuf scales the full-size pixbuf to it.
        // A size of 0 asks for the size alone, and no image.
        int width = header.width;
        int height = header.height;
        loading.size_func(&width, &height, loading.user_data);
        if (width == 0 || height == 0)
            throw loading_failure{GDK_PIXBUF_ERROR_FAILED,
                                  "an image of no pixels was asked for: only the size is read"};
    }
    // Zeroed (black), so that rows not yet decoded show no stale memory; a large block comes
    // zeroed from the system, at no cost.
    const std::size_t row_stride = (std::size_t(header.width) * rgb_channels + 3) & ~std::size_t(3);
    auto* pixels = static_cast<guchar*>(g_try_malloc0_n(std::size_t(header.height), row_stride));
    if (pixels == nullptr)
        throw loading_failure{GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                              "not enough memory for an image of " + std::to_string(header.width) +
                                  " x " + std::to_string(header.height) + " pixels"};
    loading.pixbuf = gdk_pixbuf_new_from_data(
        pixels, GDK_COLORSPACE_RGB, FALSE, 8, header.width, header.height, int(row_stride),
        [](guchar* data, gpointer) { g_free(data); }, nullptr);
    if (loading.prepared_func != nullptr)
        loading.prepared_func(loading.pixbuf, nullptr, loading.user_data);
}

// After each step the decoder took: the pixbuf once the header (and palette) are taken, then
// the new row.
void after_step(interleaf_loading& loading) {
    if (loading.pixbuf == nullptr) {
        if (loading.decoder.header_taken()) make_pixbuf(loading);
        return;
    }
    const int row = loading.decoder.rows_taken() - 1;
    if (row < loading.rows_in_pixbuf) return;
    loading.decoder.rgb_row(gdk_pixbuf_get_pixels(loading.pixbuf) +
                            std::size_t(row) *
                                std::size_t(gdk_pixbuf_get_rowstride(loading.pixbuf)));
    loading.rows_in_pixbuf = row + 1;
    if (loading.updated_func != nullptr)
        loading.updated_func(loading.pixbuf, 0, row, loading.decoder.header().width, 1,
                             loading.user_data);
}

// Feeds the decoder the size bytes at bytes. Bytes after the raster's last row are ignored.
void take_bytes(interleaf_loading& loading, const unsigned char* bytes, std::size_t size) {
    tollax::raster_decoder& decoder = loading.decoder;
    for (std::size_t step = decoder.next_size(); size > 0 && step > 0; step = decoder.next_size()) {
        if (loading.partial_size == 0 && size >= step) {
            decoder.take(bytes);
            bytes += step;
            size -= step;
        } else {
            if (loading.partial_step.size() < step) loading.partial_step.resize(step);
            const std::size_t part = std::min(size, step - loading.partial_size);
            std::memcpy(loading.partial_step.data() + loading.partial_size, bytes, part);
            loading.partial_size += part;
            bytes += part;
            size -= part;
            if (loading.partial_size < step) return;
            loading.partial_size = 0;
            decoder.take(loading.partial_step.data());
        }
        after_step(loading);
    }
}

// Runs action; a failure is kept in loading and given in *error. Whether it succeeded.
template <typename Action>
gboolean guarded(interleaf_loading& loading, GError** error, Action action) {
    if (loading.failure == nullptr) {
        try {
            action();
            return TRUE;
        } catch (const tollax::input_error& e) {
            // The decoder's only failure without a byte offset is a raster beyond the memory
            // ceiling, refused at its header.
            loading.failure = g_error_new_literal(GDK_PIXBUF_ERROR,
                                                  e.offset() ? GDK_PIXBUF_ERROR_CORRUPT_IMAGE
                                                             : GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                                                  e.what());
        } catch (const loading_failure& e) {
            loading.failure = g_error_new_literal(GDK_PIXBUF_ERROR, e.code, e.message.c_str());
        } catch (const std::bad_alloc&) {
            loading.failure =
                g_error_new_literal(GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                                    "not enough memory to load the raster");
        } catch (const std::exception& e) {
            loading.failure =
                g_error_new_literal(GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED, e.what());
        }
    }
    if (error != nullptr) *error = g_error_copy(loading.failure);
    return FALSE;
}

gpointer begin_load(GdkPixbufModuleSizeFunc size_func, GdkPixbufModulePreparedFunc prepared_func,
                    GdkPixbufModuleUpdatedFunc updated_func, gpointer user_data, GError** error) {
    try {
        return new interleaf_loading(size_func, prepared_func, updated_func, user_data);
    } catch (const std::bad_alloc&) {
        g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                            "not enough memory to begin loading the raster");
        return nullptr;
    }
}

gboolean load_increment(gpointer context, const guchar* bytes, guint size, GError** error) {
    auto& loading = *static_cast<interleaf_loading*>(context);
    return guarded(loading, error, [&] { take_bytes(loading, bytes, size); });
}

// The end of the input: a raster cut short is a failure here.
gboolean stop_load(gpointer context, GError** error) {
    auto* loading = static_cast<interleaf_loading*>(context);
    const gboolean complete = guarded(*loading, error, [&] {
        if (loading->decoder.next_size() != 0)
            loading->decoder.fail_short(loading->partial_step.data(), loading->partial_size);
    });
    delete loading;
    return complete;
}

// A failure of a save, as the GError to give: the save function's own, or one of ours.
struct save_failure {
    GError* error;
};

[[noreturn]] void refuse_option(const char* format, const char* value) {
    throw save_failure{g_error_new(GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_BAD_OPTION, format, value)};
}

// The number of colours that "colors" gives, as ileafconv's --colors takes it: a decimal
// number from 2 to 256; none for any other value.
std::optional<int> colour_count(std::string_view value) {
    unsigned count = 0;
    const auto [end, fault] = std::from_chars(value.data(), value.data() + value.size(), count);
    if (fault != std::errc{} || end != value.data() + value.size() || count < 2 || count > 256)
        return std::nullopt;
    return int(count);
}

// The reduction that the save options ask for: "colors" as ileafconv's --colors, "dither" "no"
// as its --no-dither ("yes" by default; without "colors" it changes nothing, as --no-dither
// alone). Any other option, or another value, is refused.
std::optional<tollax::colour_reduction> reduction_asked(char** keys, char** values) {
    tollax::colour_reduction reduction{.max_colours = 0, .dither = true};
    for (; keys != nullptr && *keys != nullptr; ++keys, ++values) {
        const std::string_view key = *keys;
        const std::string_view value = *values;
        if (key == "colors") {
            const std::optional<int> count = colour_count(value);
            if (!count)
                refuse_option("Interleaf colors must be a number between 2 and 256; value "
                              "\u201c%s\u201d is invalid",
                              *values);
            reduction.max_colours = *count;
        } else if (key == "dither") {
            if (value != "yes" && value != "no")
                refuse_option("Interleaf dither must be \u201cyes\u201d or \u201cno\u201d; value "
                              "\u201c%s\u201d is invalid",
                              *values);
            reduction.dither = value == "yes";
        } else {
            refuse_option("Unrecognized parameter (%s) passed to the Interleaf saver: it takes "
                          "\u201ccolors\u201d (2 to 256) and \u201cdither\u201d (yes or no)",
                          *keys);
        }
    }
    if (reduction.max_colours == 0) return std::nullopt;
    return reduction;
}

// The pixbuf's pixels as the encoder takes them: 8-bit RGB or RGBA rows at its stride.
tollax::pixel_rows rows_of(GdkPixbuf* pixbuf) {
    return {.data = gdk_pixbuf_read_pixels(pixbuf),
            .width = gdk_pixbuf_get_width(pixbuf),
            .height = gdk_pixbuf_get_height(pixbuf),
            .stride = gdk_pixbuf_get_rowstride(pixbuf),
            .channels = gdk_pixbuf_get_n_channels(pixbuf),
            .bits = gdk_pixbuf_get_bits_per_sample(pixbuf)};
}

// Encodes the pixbuf with the options' reduction through encode(rows, reduction); a failure
// is given in *error. Whether it succeeded.
template <typename Encode>
gboolean save_with(GdkPixbuf* pixbuf, char** keys, char** values, GError** error, Encode encode) {
    try {
        encode(rows_of(pixbuf), reduction_asked(keys, values));
        return TRUE;
    } catch (const save_failure& e) {
        g_propagate_error(error, e.error);
    } catch (const std::system_error& e) {
        const int number = e.code().value();
        g_set_error_literal(error, G_FILE_ERROR, g_file_error_from_errno(number),
                            g_strerror(number));
    } catch (const std::invalid_argument& e) {
        // The options are checked already: a pixbuf beyond the raster's size.
        g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED, e.what());
    } catch (const std::bad_alloc&) {
        g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                            "not enough memory to save the raster");
    } catch (const std::exception& e) {
        g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED, e.what());
    }
    return FALSE;
}

gboolean save(FILE* file, GdkPixbuf* pixbuf, char** keys, char** values, GError** error) {
    return save_with(pixbuf, keys, values, error,
                     [&](const tollax::pixel_rows& rows,
                         const std::optional<tollax::colour_reduction>& reduction) {
                         tollax::encode_raster(rows, file, reduction);
                     });
}

gboolean save_to_callback(GdkPixbufSaveFunc save_func, gpointer user_data, GdkPixbuf* pixbuf,
                          char** keys, char** values, GError** error) {
    const auto to_save_func = [&](const unsigned char* bytes, std::size_t size) {
        GError* failure = nullptr;
        if (!save_func(reinterpret_cast<const gchar*>(bytes), size, &failure, user_data))
            throw save_failure{failure != nullptr
                                   ? failure
                                   : g_error_new_literal(GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED,
                                                         "the save function failed")};
    };
    return save_with(pixbuf, keys, values, error,
                     [&](const tollax::pixel_rows& rows,
                         const std::optional<tollax::colour_reduction>& reduction) {
                         tollax::encode_raster(rows, to_save_func, reduction);
                     });
}

gboolean is_save_option_supported(const gchar* key) {
    return std::string_view(key) == "colors" || std::string_view(key) == "dither";
}

// gdk-pixbuf keeps pointers to these for the life of the process.
GdkPixbufModulePattern signature[] = {
    {const_cast<char*>("\x89OPS"), nullptr, 100},
    {nullptr, nullptr, 0},
};
const char* mime_types[] = {"image/x-interleaf", nullptr};
const char* extensions[] = {"leaf", nullptr};

} // namespace

extern "C" {

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module) {
    module->begin_load = begin_load;
    module->stop_load = stop_load;
    module->load_increment = load_increment;
    module->save = save;
    module->save_to_callback = save_to_callback;
    module->is_save_option_supported = is_save_option_supported;
}

G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info) {
    info->name = const_cast<gchar*>("interleaf");
    info->signature = signature;
    info->description = const_cast<gchar*>("Interleaf raster image");
    info->mime_types = const_cast<gchar**>(mime_types);
    info->extensions = const_cast<gchar**>(extensions);
    info->flags = GDK_PIXBUF_FORMAT_WRITABLE | GDK_PIXBUF_FORMAT_THREADSAFE;
    info->license = const_cast<gchar*>("MIT");
}

} // extern "C"
