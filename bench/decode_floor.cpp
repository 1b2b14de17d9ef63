// SPDX-License-Identifier: MIT
// bench_decode_floor: the floor below converting a PNG or JPEG image: a program that decodes
// the named file into memory with the library that ileafconv's format module uses for it
// (libspng for PNG, libjpeg for JPEG, chosen by the file's first bytes), 8-bit samples as the
// library gives them, and does nothing else. It writes the image's width, height and a sum of
// its samples, so that the decoding cannot be left out.
//
//   bench_decode_floor FILE
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <spng.h>

namespace {

struct decoded {
    std::size_t width = 0, height = 0;
    std::vector<unsigned char> samples;
};

bool decode_png(const std::vector<unsigned char>& file, decoded& image) {
    spng_ctx* context = spng_ctx_new(0);
    if (context == nullptr) return false;
    spng_ihdr header{};
    std::size_t size = 0;
    const int format = SPNG_FMT_RGBA8;
    bool done = spng_set_png_buffer(context, file.data(), file.size()) == 0 &&
                spng_get_ihdr(context, &header) == 0 &&
                spng_decoded_image_size(context, format, &size) == 0;
    if (done) {
        image.width = header.width;
        image.height = header.height;
        image.samples.resize(size);
        done =
            spng_decode_image(context, image.samples.data(), size, format, SPNG_DECODE_TRNS) == 0;
    }
    spng_ctx_free(context);
    return done;
}

// libjpeg's default error handling writes the message and ends the program, as a floor may.
bool decode_jpeg(const std::vector<unsigned char>& file, decoded& image) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    image.width = cinfo.output_width;
    image.height = cinfo.output_height;
    const std::size_t stride = image.width * std::size_t(cinfo.output_components);
    image.samples.resize(stride * image.height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = image.samples.data() + stride * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fputs("usage: bench_decode_floor file\n", stderr);
        return 2;
    }
    std::FILE* input = std::fopen(argv[1], "rb");
    if (input == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<unsigned char> file;
    std::vector<unsigned char> chunk(1 << 16);
    for (std::size_t got; (got = std::fread(chunk.data(), 1, chunk.size(), input)) > 0;)
        file.insert(file.end(), chunk.begin(), chunk.begin() + std::ptrdiff_t(got));
    if (std::ferror(input)) {
        std::perror(argv[1]);
        return 1;
    }
    std::fclose(input);

    static const unsigned char png_signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    decoded image;
    bool done;
    if (file.size() >= 8 && std::memcmp(file.data(), png_signature, 8) == 0)
        done = decode_png(file, image);
    else if (file.size() >= 3 && file[0] == 0xff && file[1] == 0xd8 && file[2] == 0xff)
        done = decode_jpeg(file, image);
    else {
        std::fprintf(stderr, "bench_decode_floor: %s: neither PNG nor JPEG\n", argv[1]);
        return 1;
    }
    if (!done) {
        std::fprintf(stderr, "bench_decode_floor: %s: cannot be decoded\n", argv[1]);
        return 1;
    }
    std::uint64_t sum = 0;
    for (unsigned char sample : image.samples)
        sum += sample;
    std::printf("%zu %zu %llu\n", image.width, image.height, static_cast<unsigned long long>(sum));
    return std::fflush(stdout) == 0 ? 0 : 1;
}
