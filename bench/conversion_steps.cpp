// SPDX-License-Identifier: MIT
// bench_steps: the time of each step of ileafconv's conversion of the named file, in a fresh
// process as ileafconv runs, through the same calls of the library: the memory ceiling (its
// first call, which reads the process's cgroup files), the reading (header, grid and
// decoding), the census, the lookup table, and the rows (one ppm_lookupcolor call a pixel,
// into memory, as the raster's 8-bit rows). Prints the five times in microseconds on one line;
// the minimum of each over many runs is what a step costs (see doc/performance.md).
//
//   bench_steps FILE
#include <tollax/tollax.h>

#include <cstdio>
#include <ctime>
#include <memory>

namespace {

double microseconds_now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) * 1e-3;
}

} // namespace

int main(int argc, char* argv[]) {
    ppm_init(&argc, argv);
    if (argc != 2) pm_usage("file");
    const double start = microseconds_now();
    static_cast<void>(tollax::memory_ceiling());
    const double ceiling_known = microseconds_now();
    std::FILE* input = pm_openr(argv[1]);
    int width = 0;
    int height = 0;
    pixval maxval = 0;
    const pixel_grid pixels = ppm_readppm(input, &width, &height, &maxval);
    pm_close(input);
    const double read = microseconds_now();
    int colour_count = 0;
    colorhist_vector colours = ppm_computecolorhist(pixels, width, height, 256, &colour_count);
    const double counted = microseconds_now();
    double table_made = counted;
    double rows_made = counted;
    if (colours != nullptr) {
        colorhash_table table = ppm_colorhisttocolorhash(colours, colour_count);
        table_made = microseconds_now();
        const auto rows = std::make_unique_for_overwrite<unsigned char[]>(std::size_t(width) *
                                                                          std::size_t(height));
        unsigned char* to = rows.get();
        for (int y = 0; y < height; ++y) {
            const pixel* row = pixels[std::size_t(y)];
            for (int x = 0; x < width; ++x)
                *to++ = static_cast<unsigned char>(ppm_lookupcolor(table, &row[x]));
        }
        rows_made = microseconds_now();
        ppm_freecolorhash(table);
    }
    ppm_freecolorhist(colours);
    std::printf("%.1f %.1f %.1f %.1f %.1f\n", ceiling_known - start, read - ceiling_known,
                counted - read, table_made - counted, rows_made - table_made);
    return 0;
}
