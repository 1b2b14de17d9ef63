// A program built against the installed tollax by the install test: reads the image named on
// the command line and prints its size, its colours in census order and the colour index of
// its first pixel.
#include <tollax/tollax.h>

#include <cstdio>

// Kept, as ileafconv keeps its own, until the program ends.
static colorhash_table lookup = nullptr;

int main(int argc, char* argv[]) {
    ppm_init(&argc, argv);
    if (argc != 2) pm_usage("ppmfile");
    std::FILE* input = pm_openr(argv[1]);
    int width = 0;
    int height = 0;
    pixval maxval = 0;
    pixel_grid pixels = ppm_readppm(input, &width, &height, &maxval);
    pm_close(input);

    int colour_count = 0;
    colorhist_vector colours = ppm_computecolorhist(pixels, width, height, 256, &colour_count);
    if (colours == nullptr) pm_error(argv[1], "more than 256 colours");
    std::printf("%d x %d, maxval %u, %d colours:", width, height, maxval, colour_count);
    for (int i = 0; i < colour_count; ++i)
        std::printf(" %u/%u/%u", colours[i].color.r, colours[i].color.g, colours[i].color.b);
    lookup = ppm_colorhisttocolorhash(colours, colour_count);
    ppm_freecolorhist(colours);
    std::printf("\nfirst pixel: colour %d\n", ppm_lookupcolor(lookup, &pixels[0][0]));
    return 0;
}
