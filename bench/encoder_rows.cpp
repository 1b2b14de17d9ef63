// SPDX-License-Identifier: MIT
// bench_encoder_rows: what a program that holds a picture as rows of 8-bit RGB does to write
// it as a raster through tollax, encode_raster on its rows (pixel_rows) to a file, and nothing
// more. The picture is a raw PPM of maxval 255 (P6, as the bench writes it: "P6\nW H\n255\n"),
// read whole into one buffer, whose rows the encoder takes where they are; the encoding alone
// is timed, from the output's opening to its closing. It prints the seconds that took and the
// picture's width and height.
//
//   bench_encoder_rows FILE OUTPUT
#include <tollax/tollax.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_encoder_rows FILE OUTPUT\n");
        return 2;
    }
    std::FILE* input = std::fopen(argv[1], "rb");
    int width = 0, height = 0, header = 0;
    if (input == nullptr || std::fscanf(input, "P6 %d %d 255%n", &width, &height, &header) != 2 ||
        header == 0 || std::fgetc(input) != '\n' || width < 0 || height < 0) {
        std::fprintf(stderr, "bench_encoder_rows: %s: not a raw PPM of maxval 255\n", argv[1]);
        return 1;
    }
    const std::size_t size = std::size_t(width) * std::size_t(height) * 3;
    const auto pixels = std::make_unique_for_overwrite<unsigned char[]>(size);
    if (std::fread(pixels.get(), 1, size, input) != size) {
        std::fprintf(stderr, "bench_encoder_rows: %s: the pixels are cut short\n", argv[1]);
        return 1;
    }
    std::fclose(input);
    tollax::pixel_rows rows;
    rows.data = pixels.get();
    rows.width = width;
    rows.height = height;
    rows.stride = std::ptrdiff_t(width) * 3;

    const auto start = std::chrono::steady_clock::now();
    std::FILE* output = std::fopen(argv[2], "wb");
    if (output == nullptr) {
        std::perror(argv[2]);
        return 1;
    }
    try {
        tollax::encode_raster(rows, output);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_encoder_rows: %s: %s\n", argv[2], e.what());
        return 1;
    }
    if (std::fclose(output) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    std::printf("%.6f %d %d\n", seconds.count(), width, height);
    return 0;
}
