// SPDX-License-Identifier: MIT
// Seeds for the fuzz target in the formats that tollax reads through its modules, made with
// the formats' own encoders: each format's maker returns its seeds, and write_format_seeds
// writes those of every format into the corpus.
#ifndef ILEAFCONV_FUZZ_FORMAT_SEEDS_H
#define ILEAFCONV_FUZZ_FORMAT_SEEDS_H

#include <string>
#include <vector>

struct seed {
    std::string name; // a file name, unique among the seeds: "png-rgb-8"
    std::string bytes;
};

// The seeds of each format: valid images of its kinds, and broken ones.
std::vector<seed> png_seeds();
std::vector<seed> jpeg_seeds();
std::vector<seed> gif_seeds();
std::vector<seed> tiff_seeds();
std::vector<seed> webp_seeds();

#endif
