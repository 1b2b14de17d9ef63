// SPDX-License-Identifier: MIT
// bench_design_floor: what a grid of 12 bytes per pixel costs by itself, the floor below any
// design that decodes an image into such a grid, takes a census from it and writes from it.
//
//   bench_design_floor WIDTH HEIGHT
//
// allocates the grid, fills it once and reads it twice, and prints a checksum so that no
// step can be left out by the compiler. The grid gets the cheapest memory there is for it,
// one block advised to take 2 MiB pages, as ileafconv's reader gives a file's pixels: on this
// kind of machine 4 KiB pages cost several times the whole floor in page faults, and a floor
// that paid them would hide the design's own costs.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace {

struct sample_triple {
    std::uint32_t r, g, b;
};

std::uint64_t read_through(const sample_triple* grid, std::size_t count) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += grid[i].r ^ grid[i].g ^ grid[i].b;
    return sum;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fputs("usage: bench_design_floor width height\n", stderr);
        return 2;
    }
    const std::size_t count =
        std::strtoull(argv[1], nullptr, 10) * std::strtoull(argv[2], nullptr, 10);
    const std::size_t bytes = count * sizeof(sample_triple);
    auto* grid = static_cast<sample_triple*>(std::malloc(bytes));
    if (grid == nullptr) {
        std::fputs("bench_design_floor: not enough memory\n", stderr);
        return 1;
    }
    const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const std::uintptr_t begin = std::uintptr_t(grid) & ~(page - 1);
    const std::uintptr_t end = (std::uintptr_t(grid) + bytes + page - 1) & ~(page - 1);
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE); // only advice
    for (std::size_t i = 0; i < count; ++i)
        grid[i] = {std::uint32_t(i & 0xFF), std::uint32_t(i >> 8 & 0xFF),
                   std::uint32_t(i >> 16 & 0xFF)};
    const std::uint64_t first = read_through(grid, count);
    // The second read must not be merged with the first: the grid is changed between them.
    grid[count / 2].r += 1;
    const std::uint64_t second = read_through(grid, count);
    std::printf("%llu\n", static_cast<unsigned long long>(first + second));
    std::free(grid);
    return 0;
}
