// SPDX-License-Identifier: MIT
// bench_jpeg_writer: encodes the raw 8-bit RGB pixels on standard input, row after row, as a
// baseline JPEG on standard output with libjpeg's defaults (4:2:0 chroma subsampling) at the
// given quality: the benchmark's true-colour JPEG input. The same pixels make the same bytes.
//
//   bench_jpeg_writer WIDTH HEIGHT QUALITY < PIXELS > FILE
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

int main(int argc, char* argv[]) {
    if (argc != 4) {
        std::fputs("usage: bench_jpeg_writer width height quality < pixels > file\n", stderr);
        return 2;
    }
    const int width = std::atoi(argv[1]), height = std::atoi(argv[2]), quality = std::atoi(argv[3]);
    if (width <= 0 || height <= 0 || quality <= 0 || quality > 100) {
        std::fputs("bench_jpeg_writer: width and height must be positive, quality 1 to 100\n",
                   stderr);
        return 2;
    }
    // libjpeg's default error handling writes the message and ends the program.
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, stdout);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(std::size_t(width) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        if (std::fread(row.data(), 1, row.size(), stdin) != row.size()) {
            std::fputs("bench_jpeg_writer: the pixels end early\n", stderr);
            return 1;
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
