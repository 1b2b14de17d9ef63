// ileafconv: converts one PNM image into an Interleaf raster on standard output.
#include "raster.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

int main(int argc, char* argv[]) {
    // The raster goes out a byte at a time; a large buffer makes one write call a megabyte
    // instead of one per 4 KiB.
    static char output_buffer[1 << 20];
    std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
    ppm_init(&argc, argv);

    std::FILE* input = stdin;
    int expected_argc = 1;
    if (argc > 1) {
        input = pm_openr(argv[1]);
        expected_argc = 2;
    }
    if (argc != expected_argc) pm_usage("[ppmfile]");

    int width = 0;
    int height = 0;
    pixval maxval = 0;
    // The raster's width and height fields are 16 bits wide.
    ppm_setmaxsize(65535, 65535);
    image_pixels = ppm_readppm(input, &width, &height, &maxval);
    pm_close(input);

    std::fputs("(Computing colormap...", stderr);
    std::fflush(stderr);
    int colour_count = 0;
    colorhist_vector colours =
        ppm_computecolorhist(image_pixels, width, height, 256, &colour_count);
    int bits_per_pixel = 24;
    if (colours != nullptr) {
        std::fprintf(stderr, "  Done.  %d colors found.)\n", colour_count);
        for (int i = 0; i < colour_count; ++i) {
            red_table[i] = colours[i].color.r;
            green_table[i] = colours[i].color.g;
            blue_table[i] = colours[i].color.b;
        }
        bits_per_pixel = colour_count <= 2 ? 1 : 8;
        colour_lookup = ppm_colorhisttocolorhash(colours, colour_count);
        ppm_freecolorhist(colours);
    } else {
        std::fprintf(stderr, "  Done.  24-bit true color %d color image.)\n", colour_count);
    }

    write_raster(width, height, bits_per_pixel, colour_count, maxval);
    // A full disk or a closed output must not pass for success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        pm_error("standard output", "cannot write the raster: %s", std::strerror(errno));
    return 0;
}
