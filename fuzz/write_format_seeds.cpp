// SPDX-License-Identifier: MIT
// Writes the fuzz target's seeds in the formats that tollax reads through its modules (PNG, JPEG,
// GIF, TIFF, WebP) into a directory, beside those that fuzz/make-corpus writes for PNM.
//
// usage: write_format_seeds DIRECTORY
#include "format_seeds.h"

#include <cstdio>
#include <fstream>
#include <iostream>

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::cerr << "usage: write_format_seeds DIRECTORY\n";
        return 2;
    }
    // One maker per format, each in <format>_seeds.cpp.
    const std::vector<std::vector<seed> (*)()> makers = {png_seeds, jpeg_seeds, gif_seeds,
                                                         tiff_seeds, webp_seeds};
    int count = 0;
    for (auto make : makers) {
        for (const seed& s : make()) {
            std::ofstream file(std::string(argv[1]) + "/" + s.name, std::ios::binary);
            file.write(s.bytes.data(), std::streamsize(s.bytes.size()));
            if (!file.flush()) {
                std::cerr << "write_format_seeds: cannot write " << s.name << "\n";
                return 1;
            }
            ++count;
        }
    }
    std::cout << "write_format_seeds: " << count << " seeds in " << argv[1] << "\n";
    return 0;
}
