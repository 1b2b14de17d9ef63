// SPDX-License-Identifier: MIT
// bench_pixbuf_save: what a GTK program does to save a picture it holds, gdk_pixbuf_save on a
// file name in a type ("interleaf", through the loader; "png", gdk-pixbuf's own saver, or
// "bmp", the system's BMP loader, at their default settings), and nothing more. The picture is
// read from FILE (a PNG without alpha: an 8-bit RGB pixbuf); a 1-pixel pixbuf is saved in the
// type to memory first, so that its module is loaded; then the save alone is timed. It prints
// the seconds that took, the pixbuf's width and height, and the bytes that the save added to
// the process's peak memory. GDK_PIXBUF_MODULE_FILE names a
// loaders cache that holds the loader and the system's loaders.
//
//   bench_pixbuf_save TYPE FILE OUTPUT
#include "write_memory.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_pixbuf_save TYPE FILE OUTPUT\n");
        return 2;
    }
    const char* type = argv[1];
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(argv[2], &error);
    if (pixbuf == nullptr) {
        std::fprintf(stderr, "bench_pixbuf_save: %s: %s\n", argv[2], error->message);
        return 1;
    }
    GdkPixbuf* pixel = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 1, 1);
    gdk_pixbuf_fill(pixel, 0xffffffff);
    gchar* buffer = nullptr;
    gsize size = 0;
    if (!gdk_pixbuf_save_to_buffer(pixel, &buffer, &size, type, &error, nullptr)) {
        std::fprintf(stderr, "bench_pixbuf_save: %s: %s\n", type, error->message);
        return 1;
    }
    g_free(buffer);
    g_object_unref(pixel);

    const bench::write_memory memory_before;
    const auto start = std::chrono::steady_clock::now();
    if (!gdk_pixbuf_save(pixbuf, argv[3], type, &error, nullptr)) {
        std::fprintf(stderr, "bench_pixbuf_save: %s: %s\n", argv[3], error->message);
        return 1;
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    std::printf("%.6f %d %d %lld\n", seconds.count(), gdk_pixbuf_get_width(pixbuf),
                gdk_pixbuf_get_height(pixbuf), memory_before.added());
    g_object_unref(pixbuf);
    return 0;
}
