// SPDX-License-Identifier: MIT
#include "test_image.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

enum class tuple { bit, grey, rgb }; // what a pixel is written as
enum class form { plain, raw, pam };

// An encoding split into independent choices, so that the functions below test one property
// instead of listing enumerators.
struct format {
    tuple kind;
    form written;
    bool alpha;
};

format format_of(pnm_encoding encoding) {
    switch (encoding) {
    case pnm_encoding::plain_pbm:
        return {tuple::bit, form::plain, false};
    case pnm_encoding::raw_pbm:
        return {tuple::bit, form::raw, false};
    case pnm_encoding::plain_pgm:
        return {tuple::grey, form::plain, false};
    case pnm_encoding::raw_pgm:
        return {tuple::grey, form::raw, false};
    case pnm_encoding::plain_ppm:
        return {tuple::rgb, form::plain, false};
    case pnm_encoding::raw_ppm:
        return {tuple::rgb, form::raw, false};
    case pnm_encoding::pam_blackandwhite:
        return {tuple::bit, form::pam, false};
    case pnm_encoding::pam_blackandwhite_alpha:
        return {tuple::bit, form::pam, true};
    case pnm_encoding::pam_grayscale:
        return {tuple::grey, form::pam, false};
    case pnm_encoding::pam_grayscale_alpha:
        return {tuple::grey, form::pam, true};
    case pnm_encoding::pam_rgb:
        return {tuple::rgb, form::pam, false};
    case pnm_encoding::pam_rgb_alpha:
        return {tuple::rgb, form::pam, true};
    }
    // Reached only by a value that is no enumerator; the result is then a plain bit format without
    // alpha.
    return {};
}

std::string header(const test_image& image, const format& f) {
    const std::string width = std::to_string(image.width);
    const std::string height = std::to_string(image.height);
    const std::string maxval = std::to_string(image.maxval);
    if (f.written == form::pam) {
        // RGB with alpha has depth 3 + 1 = 4, grey without alpha 1.
        const int depth = (f.kind == tuple::rgb ? 3 : 1) + (f.alpha ? 1 : 0);
        const char* type = f.kind == tuple::bit    ? "BLACKANDWHITE"
                           : f.kind == tuple::grey ? "GRAYSCALE"
                                                   : "RGB";
        return "P7\nWIDTH " + width + "\nHEIGHT " + height + "\nDEPTH " + std::to_string(depth) +
               "\nMAXVAL " + maxval + "\nTUPLTYPE " + type + (f.alpha ? "_ALPHA" : "") +
               "\nENDHDR\n";
    }
    // The plain kinds are P1 to P3 and the raw ones lie 3 higher: raw RGB is 3 + 3, P6.
    const int magic = (f.kind == tuple::bit    ? 1
                       : f.kind == tuple::grey ? 2
                                               : 3) +
                      (f.written == form::raw ? 3 : 0);
    std::string out = {'P', char('0' + magic), '\n'};
    out += width + " " + height + "\n";
    // A PBM header ends after the size, since its samples are single bits; a maxval there would be
    // read as pixels.
    if (f.kind != tuple::bit) out += maxval + "\n";
    return out;
}

// The samples a pixel is written as; a PBM bit is 1 for black.
struct tuple_samples {
    // Room for the longest tuple, RGB and alpha.
    pixval sample[4];
    int count = 0;

    const pixval* begin() const { return sample; }
    const pixval* end() const { return sample + count; }
};

// Only PBM inverts, writing 1 for a red sample of 0; a PAM bit tuple carries the red sample as it
// is, like grey.
tuple_samples samples_of(const pixel& p, pixval maxval, const format& f) {
    tuple_samples samples{};
    if (f.kind == tuple::rgb)
        samples = {{p.r, p.g, p.b}, 3};
    else if (f.kind == tuple::bit && f.written != form::pam)
        samples = {{p.r == 0 ? 1u : 0u}, 1};
    else
        samples = {{p.r}, 1};
    // Alpha goes right after the colour samples: index 3 for RGB, 1 otherwise.
    if (f.alpha) samples.sample[samples.count++] = maxval;
    return samples;
}

// Red and then green at maxval 255 give the line "255 0 0  0 255 0": one space between samples,
// two between pixels.
std::string plain_pixels(const test_image& image, const format& f) {
    std::string out;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (x > 0) out += "  ";
            const char* separator = "";
            for (pixval sample : samples_of(image.at(x, y), image.maxval, f)) {
                out += separator;
                out += std::to_string(sample);
                separator = " ";
            }
        }
        out += "\n";
    }
    return out;
}

// Eight pixels a byte, leftmost in the top bit, each row padded to a whole byte.
std::string packed_bits(const test_image& image) {
    std::string out;
    for (int y = 0; y < image.height; ++y) {
        // The width is rounded up, so 17 pixels take (17 + 7) / 8 = 3 bytes. Bits start as 0,
        // white, and the loop sets only the black ones; padding stays 0. Pixel 9 is the bit 0x80
        // >> 1 = 0x40 of byte 1.
        std::string row((std::size_t(image.width) + 7) / 8, '\0');
        for (int x = 0; x < image.width; ++x)
            if (image.at(x, y).r == 0) row[std::size_t(x) / 8] |= char(0x80 >> x % 8);
        out += row;
    }
    return out;
}

// Serves raw PGM and PPM and all PAM kinds, whose rows have no padding or separators, so the
// pixels can be walked without regard to the width.
std::string raw_samples(const test_image& image, const format& f) {
    std::string out;
    for (const pixel& p : image.pixels)
        for (pixval sample : samples_of(p, image.maxval, f)) {
            // The high byte comes first: 1000 is written as 03 E8. The image's maxval decides the
            // size, not the sample, so small samples also take two bytes in such a file.
            if (image.maxval >= 256) out += char(sample >> 8);
            out += char(sample & 0xFF);
        }
    return out;
}

} // namespace

std::string encode_pnm(const test_image& image, pnm_encoding encoding) {
    const format f = format_of(encoding);
    std::string out = header(image, f);
    if (f.written == form::plain) return out + plain_pixels(image, f);
    // Only raw PBM packs its bits; a PAM bit image goes on to raw_samples, a whole sample for each
    // pixel.
    if (f.written == form::raw && f.kind == tuple::bit) return out + packed_bits(image);
    return out + raw_samples(image, f);
}

test_image image_with_colours(int n) {
    test_image image{n, 1, 255, {}};
    // Pixel 257 is (1, 1, 0). The colours stay within maxval 255 up to n = 65536, where k / 256
    // reaches 255.
    for (int k = 0; k < n; ++k)
        image.pixels.push_back({pixval(k % 256), pixval(k / 256), 0});
    return image;
}

pixel_grid grid_of(const test_image& image) {
    const std::size_t bytes = image.pixels.size() * sizeof(pixel);
    // malloc(0) may return null, which would look like a lack of memory, so an empty image asks
    // for one byte.
    auto* pixels = static_cast<pixel*>(std::malloc(bytes == 0 ? 1 : bytes));
    if (pixels == nullptr) throw std::bad_alloc();
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (bytes != 0) std::memcpy(pixels, image.pixels.data(), bytes);
    return pixel_grid(pixels, std::size_t(image.width));
}

// Gives the order of test_image::pixels, so the two vectors can be compared directly; an image
// without rows or columns gives an empty one.
std::vector<pixel> pixels_of(const tollax::image& image) {
    std::vector<pixel> pixels;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            pixels.push_back(image.pixels[std::size_t(y)][x]);
    return pixels;
}
