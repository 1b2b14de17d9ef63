// SPDX-License-Identifier: MIT
// libFuzzer target: arbitrary bytes through the gdk-pixbuf loader's module interface, as
// gdk-pixbuf drives it, once in one increment and once in pieces of sizes drawn from a hash
// of the input (so that a finding replays alike).
//
// Beyond the sanitizers' own findings, the target aborts when a failure gives no GError of
// gdk-pixbuf's domain or a message that is not one printable line; when a loading succeeds
// without announcing the pixbuf once and each row once, in order; or when the two ways
// disagree (one fails where the other does not, or with another message, or gives other
// pixels). Rasters whose pixbuf would pass 16 MiB are left out, within the fuzzer's memory.
#include "fuzz_checks.h"

#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>
#undef GDK_PIXBUF_ENABLE_BACKEND

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" void fill_vtable(GdkPixbufModule* module);

namespace {

using fuzz_checks::is_one_printable_line;
using fuzz_checks::require;

struct outcome {
    GdkPixbuf* pixbuf = nullptr; // a reference of the target's
    int prepared = 0;
    std::vector<int> rows;
    std::string pixels;
    std::string error;
};

void on_prepared(GdkPixbuf* pixbuf, GdkPixbufAnimation*, gpointer data) {
    auto& result = *static_cast<outcome*>(data);
    require(result.pixbuf == nullptr, "the pixbuf is announced twice");
    result.pixbuf = GDK_PIXBUF(g_object_ref(pixbuf));
    ++result.prepared;
}

void on_updated(GdkPixbuf* pixbuf, int x, int y, int width, int height, gpointer data) {
    auto& result = *static_cast<outcome*>(data);
    require(pixbuf == result.pixbuf, "a row is announced in another pixbuf");
    require(x == 0 && height == 1 && width == gdk_pixbuf_get_width(pixbuf),
            "an update is not one whole row");
    require(y == int(result.rows.size()), "a row is announced out of order");
    result.rows.push_back(y);
}

// Feeds the loader the input in pieces of the given sizes, cycled (the whole for none).
outcome load(const GdkPixbufModule& module, const std::uint8_t* data, std::size_t size,
             const std::vector<std::size_t>& pieces) {
    outcome result;
    GError* error = nullptr;
    gpointer context = module.begin_load(nullptr, on_prepared, on_updated, &result, &error);
    require(context != nullptr, "the loading cannot begin");
    bool good = true;
    for (std::size_t at = 0, k = 0; good && at < size; ++k) {
        const std::size_t piece =
            pieces.empty() ? size : std::min(pieces[k % pieces.size()], size - at);
        good = module.load_increment(context, data + at, guint(piece), &error);
        at += piece;
    }
    good = module.stop_load(context, good ? &error : nullptr) && good;
    require(good == (error == nullptr), "a failure without a GError, or a GError on success");
    if (error != nullptr) {
        require(error->domain == GDK_PIXBUF_ERROR, "a GError of another domain");
        require(is_one_printable_line(error->message), "message is not one printable line");
        result.error = error->message;
        g_error_free(error);
    } else {
        require(result.prepared == 1, "a raster loaded without its pixbuf announced");
        require(int(result.rows.size()) == gdk_pixbuf_get_height(result.pixbuf),
                "a raster loaded without each row announced");
        result.pixels.assign(reinterpret_cast<const char*>(gdk_pixbuf_read_pixels(result.pixbuf)),
                             gdk_pixbuf_get_byte_length(result.pixbuf));
    }
    if (result.pixbuf != nullptr) g_object_unref(result.pixbuf);
    result.pixbuf = nullptr;
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size >= 22) {
        const std::size_t width = std::size_t(data[18]) << 8 | data[19];
        const std::size_t height = std::size_t(data[20]) << 8 | data[21];
        if (width * height * 3 > 16u << 20) return 0;
    }
    static const GdkPixbufModule module = [] {
        GdkPixbufModule filled{};
        fill_vtable(&filled);
        return filled;
    }();
    // FNV-1a of the input: the seed of the pieces' sizes, 1 to 64 bytes, or up to 4 KiB.
    std::uint64_t hash = 14695981039346656037u;
    for (std::size_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * 1099511628211u;
    std::vector<std::size_t> pieces;
    for (int k = 0; k < 8; ++k, hash = hash * 6364136223846793005u + 1442695040888963407u)
        pieces.push_back(1 + (hash >> 33) % ((hash >> 20) % 4 == 0 ? 4096 : 64));

    const outcome whole = load(module, data, size, {});
    const outcome pieced = load(module, data, size, pieces);
    require(whole.error == pieced.error, "loading in pieces gives another outcome");
    require(whole.pixels == pieced.pixels, "loading in pieces gives other pixels");
    return 0;
}
