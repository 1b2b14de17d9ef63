// SPDX-License-Identifier: MIT
// bench_decode_floor: the floor below converting a PNG or JPEG image: a program that decodes
// the named file into memory with the library that ileafconv's format module uses for it
// (libspng for PNG, libjpeg for JPEG, chosen by the file's first bytes), into the format the
// module asks for (8-bit RGBA with tRNS applied from libspng, 8-bit RGB from libjpeg), and does
// nothing else. The file is read whole with one read, as ileafconv reads a regular file; the
// samples go into a buffer of its own, allocated for them and not cleared first. It writes the
// image's width, height and a sum of its last row's samples, which only a finished decoding
// knows.
//
//   bench_decode_floor FILE
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h>
#include <spng.h>

namespace {

struct bytes {
    std::unique_ptr<unsigned char[]> data;
    std::size_t size = 0;
};

struct decoded {
    std::size_t width = 0, height = 0, stride = 0;
    bytes samples;
};

bytes allocated(std::size_t size) {
    return {std::make_unique_for_overwrite<unsigned char[]>(size), size};
}

bool read_whole(const char* name, bytes& file) {
    const int descriptor = open(name, O_RDONLY);
    struct stat status {};
    if (descriptor < 0 || fstat(descriptor, &status) != 0) return false;
    file = allocated(std::size_t(status.st_size));
    std::size_t have = 0;
    while (have < file.size) {
        const ssize_t got = read(descriptor, file.data.get() + have, file.size - have);
        if (got <= 0) return false;
        have += std::size_t(got);
    }
    return close(descriptor) == 0;
}

bool decode_png(const bytes& file, decoded& image) {
    spng_ctx* context = spng_ctx_new(0);
    if (context == nullptr) return false;
    spng_ihdr header{};
    std::size_t size = 0;
    const int format = SPNG_FMT_RGBA8;
    bool done = spng_set_png_buffer(context, file.data.get(), file.size) == 0 &&
                spng_get_ihdr(context, &header) == 0 &&
                spng_decoded_image_size(context, format, &size) == 0;
    if (done) {
        image.width = header.width;
        image.height = header.height;
        image.stride = image.width * 4;
        image.samples = allocated(size);
        done = spng_decode_image(context, image.samples.data.get(), size, format,
                                 SPNG_DECODE_TRNS) == 0;
    }
    spng_ctx_free(context);
    return done;
}

// libjpeg's default error handling writes the message and ends the program, as a floor may.
bool decode_jpeg(const bytes& file, decoded& image) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data.get(), static_cast<unsigned long>(file.size));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    image.width = cinfo.output_width;
    image.height = cinfo.output_height;
    image.stride = image.width * std::size_t(cinfo.output_components);
    image.samples = allocated(image.stride * image.height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = image.samples.data.get() + image.stride * cinfo.output_scanline;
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
    bytes file;
    if (!read_whole(argv[1], file)) {
        std::perror(argv[1]);
        return 1;
    }
    static const unsigned char png_signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    const unsigned char* start = file.data.get();
    decoded image;
    bool done;
    if (file.size >= 8 && std::memcmp(start, png_signature, 8) == 0)
        done = decode_png(file, image);
    else if (file.size >= 3 && start[0] == 0xff && start[1] == 0xd8 && start[2] == 0xff)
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
    if (image.height > 0)
        for (std::size_t i = image.stride * (image.height - 1); i < image.samples.size; ++i)
            sum += image.samples.data[i];
    std::printf("%zu %zu %llu\n", image.width, image.height, static_cast<unsigned long long>(sum));
    return std::fflush(stdout) == 0 ? 0 : 1;
}
