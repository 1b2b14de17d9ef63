// SPDX-License-Identifier: MIT
// bench_image_error: how far an image is from another of the same size, as the colour
// benchmark measures a quantizer's result against the original. Both are read by tollax (PNM,
// PNG and the other formats of its modules), their samples scaled to 8 bits as the raster
// scales them; prints the mean squared error over all samples and the PSNR in dB from it
// (inf when the images are the same).
//
//   bench_image_error ORIGINAL RESULT
#include <tollax/tollax.h>

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

tollax::image read(const char* name) {
    std::FILE* file = pm_openr(name);
    tollax::image picture = tollax::read_image(file);
    pm_close(file);
    return picture;
}

} // namespace

int main(int argc, char* argv[]) {
    ppm_init(&argc, argv);
    if (argc != 3) pm_usage("ORIGINAL RESULT");
    try {
        const tollax::image original = read(argv[1]);
        const tollax::image result = read(argv[2]);
        if (original.width != result.width || original.height != result.height)
            pm_error(argv[2], "%dx%d, expected the original's %dx%d", result.width, result.height,
                     original.width, original.height);
        std::uint64_t sum = 0;
        for (int y = 0; y < original.height; ++y)
            for (int x = 0; x < original.width; ++x) {
                const pixel& a = original.pixels[std::size_t(y)][x];
                const pixel& b = result.pixels[std::size_t(y)][x];
                const pixval sa[3] = {a.r, a.g, a.b};
                const pixval sb[3] = {b.r, b.g, b.b};
                for (int c = 0; c < 3; ++c) {
                    const std::int64_t d = std::int64_t(sa[c] * 255 / original.maxval) -
                                           std::int64_t(sb[c] * 255 / result.maxval);
                    sum += std::uint64_t(d * d);
                }
            }
        const double mse = double(sum) / (3.0 * double(original.width) * double(original.height));
        std::printf("%.4f %.3f\n", mse, mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : INFINITY);
    } catch (const tollax::input_error& e) {
        pm_error(e.subject(), "%s", e.what());
    }
    return 0;
}
