// SPDX-License-Identifier: MIT
#include "test_image.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

void append_raw_sample(std::string& out, pixval sample, pixval maxval) {
    if (maxval >= 256) out += char(sample >> 8);
    out += char(sample & 0xFF);
}

void append_raw_pixels(std::string& out, const test_image& image) {
    for (const pixel& p : image.pixels)
        for (pixval sample : {p.r, p.g, p.b})
            append_raw_sample(out, sample, image.maxval);
}

std::string plain_ppm(const test_image& image) {
    std::string out = "P3\n" + std::to_string(image.width) + " " + std::to_string(image.height) +
                      "\n" + std::to_string(image.maxval) + "\n";
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const pixel& p = image.at(x, y);
            out += std::to_string(p.r) + " " + std::to_string(p.g) + " " + std::to_string(p.b) +
                   (x + 1 < image.width ? "  " : "");
        }
        out += "\n";
    }
    return out;
}

std::string raw_ppm(const test_image& image) {
    std::string out = "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) +
                      "\n" + std::to_string(image.maxval) + "\n";
    append_raw_pixels(out, image);
    return out;
}

std::string pam_rgb(const test_image& image) {
    std::string out = "P7\nWIDTH " + std::to_string(image.width) + "\nHEIGHT " +
                      std::to_string(image.height) + "\nDEPTH 3\nMAXVAL " +
                      std::to_string(image.maxval) + "\nTUPLTYPE RGB\nENDHDR\n";
    append_raw_pixels(out, image);
    return out;
}

} // namespace

std::string encode_pnm(const test_image& image, pnm_encoding encoding) {
    switch (encoding) {
    case pnm_encoding::plain_ppm:
        return plain_ppm(image);
    case pnm_encoding::raw_ppm:
        return raw_ppm(image);
    case pnm_encoding::pam_rgb:
        return pam_rgb(image);
    }
    return {};
}

test_image image_with_colours(int n) {
    test_image image{n, 1, 255, {}};
    for (int k = 0; k < n; ++k)
        image.pixels.push_back({pixval(k % 256), pixval(k / 256), 0});
    return image;
}

pixel_grid grid_of(const test_image& image) {
    const std::size_t bytes = image.pixels.size() * sizeof(pixel);
    auto* pixels = static_cast<pixel*>(std::malloc(bytes == 0 ? 1 : bytes));
    if (pixels == nullptr) throw std::bad_alloc();
    if (bytes != 0) std::memcpy(pixels, image.pixels.data(), bytes);
    return pixel_grid(pixels, std::size_t(image.width));
}
