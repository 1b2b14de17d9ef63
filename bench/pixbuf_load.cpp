// SPDX-License-Identifier: MIT
// bench_pixbuf_load: what an image viewer does to open a file through gdk-pixbuf,
// gdk_pixbuf_new_from_file, and nothing more: gdk-pixbuf picks the loader by the file's type
// (for an Interleaf raster the loader that GDK_PIXBUF_MODULE_FILE's cache names, for a PNG its
// own). It writes the pixbuf's width, height and a sum of its last row's samples, which only a
// finished loading knows; with --digest, a digest of every pixel instead (FNV-1a over the
// rows' 8-bit RGB samples, without the rows' padding), so that two files can be shown to hold
// the same image.
//
//   bench_pixbuf_load [--digest] FILE
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    const bool digest = argc == 3 && std::strcmp(argv[1], "--digest") == 0;
    if (argc != 2 && !digest) {
        std::fprintf(stderr, "usage: bench_pixbuf_load [--digest] FILE\n");
        return 2;
    }
    const char* file = argv[argc - 1];
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file, &error);
    if (pixbuf == nullptr) {
        std::fprintf(stderr, "bench_pixbuf_load: %s: %s\n", file, error->message);
        return 1;
    }
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    std::uint64_t result = digest ? 14695981039346656037u : 0;
    for (int y = digest ? 0 : height - 1; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                const guint8 sample =
                    pixels[std::size_t(y) * std::size_t(stride) + std::size_t(x * channels + c)];
                result = digest ? (result ^ sample) * 1099511628211u : result + sample;
            }
    std::printf("%d %d %llu\n", width, height, static_cast<unsigned long long>(result));
    g_object_unref(pixbuf);
    return 0;
}
