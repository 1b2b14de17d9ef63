// SPDX-License-Identifier: MIT
// bench_grid_floor: the copy floor of a program that holds an image in a grid of 12 bytes a
// pixel, as ileafconv's design does: it reads the named file into such a grid, three bytes to
// a pixel, and writes a byte a pixel made from the grid to standard output, and does nothing
// else. Beyond the copy floor it pays for the grid's fresh memory and one pass over it each way.
//
//   bench_grid_floor FILE PIXELS
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct sample_triple {
    std::uint32_t r, g, b;
};

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fputs("usage: bench_grid_floor file pixels\n", stderr);
        return 2;
    }
    std::FILE* input = std::fopen(argv[1], "rb");
    if (input == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const std::size_t count = std::strtoull(argv[2], nullptr, 10);
    std::vector<sample_triple> grid(count);
    std::vector<unsigned char> chunk(1 << 16);
    std::size_t filled = 0;
    // The file's bytes from the start, header and all: the floor needs their cost, not their
    // meaning. A chunk's last one or two bytes that do not make a whole pixel are dropped.
    for (std::size_t got; (got = std::fread(chunk.data(), 1, chunk.size(), input)) > 0;)
        for (std::size_t k = 0; k + 3 <= got && filled < count; k += 3)
            grid[filled++] = {chunk[k], chunk[k + 1], chunk[k + 2]};
    std::vector<unsigned char> out(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<unsigned char>(grid[i].r ^ grid[i].g ^ grid[i].b);
    const bool written = std::fwrite(out.data(), 1, out.size(), stdout) == out.size();
    return written && !std::ferror(input) && std::fflush(stdout) == 0 ? 0 : 1;
}
