// SPDX-License-Identifier: MIT
// bench_copy_floor: the floor below any program that converts a small file in a process of
// its own: a C++ program, linked with libstdc++ as the converters are, that copies the named
// file to standard output and does nothing else.
//
//   bench_copy_floor FILE
#include <cstdio>
#include <vector>

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fputs("usage: bench_copy_floor file\n", stderr);
        return 2;
    }
    std::FILE* input = std::fopen(argv[1], "rb");
    if (input == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<char> chunk(1 << 16);
    for (std::size_t got; (got = std::fread(chunk.data(), 1, chunk.size(), input)) > 0;)
        if (std::fwrite(chunk.data(), 1, got, stdout) != got) return 1;
    return !std::ferror(input) && std::fflush(stdout) == 0 ? 0 : 1;
}
