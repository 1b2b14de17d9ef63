// SPDX-License-Identifier: MIT
// Every kind of failure, many times over in one process, from memory, from a regular file and
// from a pipe (whose pixel grid grows as the data arrive, and is dropped when they end
// early), and a large grid that fails half-way while a second core brings in its pages: the
// reading goes on after each and takes back all it took. The heap in use after
// the rounds is what it was before them; under LeakSanitizer (the sanitizer build,
// scripts/test-threads) any block left behind fails the run as well.
#include "large_image.h"
#include "reading_faults.h"

#include <tollax/tollax.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

constexpr int rounds = 200;

enum class source { memory, file, pipe };

std::FILE* stream_of(const std::string& bytes, source kind) {
    if (kind == source::file) {
        std::FILE* file = std::tmpfile();
        if (file == nullptr) throw std::runtime_error("cannot make a temporary file");
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::rewind(file);
        return file;
    }
    // The fixtures are far smaller than a pipe's buffer: the whole input is written first.
    int ends[2];
    if (pipe(ends) != 0) throw std::runtime_error("cannot make a pipe");
    if (write(ends[1], bytes.data(), bytes.size()) != ssize_t(bytes.size()))
        throw std::runtime_error("cannot fill the pipe");
    close(ends[1]);
    return fdopen(ends[0], "rb");
}

// Reads the input once; whether it failed as the table says.
bool fails_as_expected(const reading_fault& c, source kind) {
    try {
        if (kind == source::memory) {
            tollax::read_image(c.bytes.data(), c.bytes.size(), c.limit);
        } else {
            std::FILE* stream = stream_of(c.bytes, kind);
            struct closer {
                std::FILE* stream;
                ~closer() { std::fclose(stream); }
            } close_at_end{stream};
            tollax::read_image(stream, c.limit, c.name);
        }
    } catch (const tollax::input_error& e) {
        return e.what() == c.message;
    }
    return false;
}

std::size_t heap_in_use() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// A header that promises a grid beyond what the input holds, from a pipe: the grid grows
// with the data in steps, the last step taken before the data end.
reading_fault grown_then_cut() {
    std::string bytes = "P6 3000 3000 255\n" + std::string(3 * 20000, '\x05');
    return {"grown_then_cut",
            bytes,
            {},
            "the pixel data ends early at byte offset 60017 after 20000 of 9000000 pixels",
            60017};
}

// Every input of the table from each source, and a stream that cannot be read at all: how
// many failed as expected.
int one_round(const std::vector<reading_fault>& faults) {
    int failures = 0;
    for (const reading_fault& c : faults)
        for (source kind : {source::memory, source::file, source::pipe})
            failures += fails_as_expected(c, kind);
    std::FILE* directory = std::fopen("/", "r");
    try {
        tollax::read_image(directory, {}, "/");
    } catch (const tollax::input_error&) {
        ++failures;
    }
    std::fclose(directory);
    return failures;
}

TEST(TollaxLeaks, EveryFailureGivesBackWhatItTook) {
    std::vector<reading_fault> faults = reading_faults();
    faults.push_back(grown_then_cut());
    const int per_round = 3 * int(faults.size()) + 1;
    // One round first: whatever the C library keeps for itself on first use is kept by then.
    ASSERT_EQ(one_round(faults), per_round);
    const std::size_t before = heap_in_use();
    int failures = 0;
    for (int round = 0; round < rounds; ++round)
        failures += one_round(faults);
    EXPECT_EQ(failures, rounds * per_round);
    EXPECT_EQ(heap_in_use(), before);
}

// An input that holds all its pixel data, so that the reading brings in its large grid's
// pages on a second core, with a bad sample half-way: the failure stops that helper thread
// and gives back the grid, every time.
TEST(TollaxLeaks, AFailureHalfWayThroughALargeGridGivesBackWhatItTook) {
    const cut_by_a_bad_sample input = with_a_bad_sample_half_way(large_image());
    const reading_fault fault{"bad_sample_half_way", input.bytes, {}, input.message, {}};
    constexpr int large_rounds = 20;
    for (source kind : {source::memory, source::file})
        ASSERT_TRUE(fails_as_expected(fault, kind));
    const std::size_t before = heap_in_use();
    int failures = 0;
    for (int round = 0; round < large_rounds; ++round)
        for (source kind : {source::memory, source::file})
            failures += fails_as_expected(fault, kind);
    EXPECT_EQ(failures, 2 * large_rounds);
    // The C library's blocks for a new thread's thread-local storage move by some bytes either
    // way with the order in which ended threads hand back their stacks; a grid left behind
    // would be 8.4 MB a round.
    EXPECT_LE(heap_in_use(), before + 1024);
}

} // namespace
