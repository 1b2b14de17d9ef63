// SPDX-License-Identifier: MIT
// Runs the fuzz target once on each file named, and on each file in each directory named: a
// replay of a corpus without libFuzzer, for a compiler or an architecture that lacks it. A
// finding aborts the run (a broken check, a sanitizer report); otherwise it says how many
// inputs ran, and fails when there were none.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::vector<std::filesystem::path> inputs_named(const std::filesystem::path& name) {
    if (!std::filesystem::is_directory(name)) return {name};
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(name))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

int main(int argc, char* argv[]) {
    std::size_t ran = 0;
    for (int i = 1; i < argc; ++i) {
        for (const auto& file : inputs_named(argv[i])) {
            std::ifstream in(file, std::ios::binary);
            const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
            if (!in && !in.eof()) {
                std::fprintf(stderr, "fuzz_replay: cannot read %s\n", file.c_str());
                return 1;
            }
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                   bytes.size());
            ++ran;
        }
    }
    std::printf("fuzz_replay: %zu inputs ran without a finding\n", ran);
    return ran > 0 ? 0 : 1;
}
