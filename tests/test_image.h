// SPDX-License-Identifier: MIT
// Small images made by the tests, their PNM encodings and their pixel grids.
#ifndef ILEAFCONV_TESTS_TEST_IMAGE_H
#define ILEAFCONV_TESTS_TEST_IMAGE_H

#include <tollax/tollax.h>

#include <ostream>
#include <string>
#include <vector>

inline bool operator==(const pixel& a, const pixel& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b;
}
inline std::ostream& operator<<(std::ostream& out, const pixel& p) {
    return out << "(" << p.r << "," << p.g << "," << p.b << ")";
}

struct test_image {
    int width = 0;
    int height = 0;
    pixval maxval = 255;
    std::vector<pixel> pixels; // row after row, left to right

    const pixel& at(int x, int y) const { return pixels[std::size_t(y * width + x)]; }
};

// PBM and PAM BLACKANDWHITE take a pixel's red sample as its bit (0 is black; PBM writes it as
// 1), PGM and PAM GRAYSCALE the red sample as its grey. A PAM tuple of an _alpha kind ends in
// an alpha sample of maxval: opaque, so that every form gives the same pixels.
enum class pnm_encoding {
    plain_pbm,
    raw_pbm,
    plain_pgm,
    raw_pgm,
    plain_ppm,
    raw_ppm,
    pam_blackandwhite,
    pam_blackandwhite_alpha,
    pam_grayscale,
    pam_grayscale_alpha,
    pam_rgb,
    pam_rgb_alpha,
};

// The image as a PNM file of the given kind: a plain one a line per row, raw samples two
// bytes each from maxval 256 on.
std::string encode_pnm(const test_image& image, pnm_encoding encoding);

// A width n, height 1 image at maxval 255 whose pixels have n different colours: pixel k is
// (k mod 256, k / 256, 0).
test_image image_with_colours(int n);

// A pixel grid holding a copy of the image's pixels, as the reader would return it.
pixel_grid grid_of(const test_image& image);

// The pixels of an image the library read, row after row, left to right.
std::vector<pixel> pixels_of(const tollax::image& image);

#endif
