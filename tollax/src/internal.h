// SPDX-License-Identifier: MIT
// The library's inner operations. They report failures to their caller, by exception, so
// that a caller such as a fuzzer can go on; the public operations turn a failure into the
// one-line message and the exit.
#ifndef TOLLAX_INTERNAL_H
#define TOLLAX_INTERNAL_H

#include "tollax/tollax.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tollax {

// A malformed or unreadable input; what() says what was expected and where.
class input_error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct image {
    pixel_grid pixels;
    int width = 0;
    int height = 0;
    pixval maxval = 0;
};

// The largest image a reader accepts.
struct size_limit {
    int max_width = INT_MAX;
    int max_height = INT_MAX;
};

// Reads the first PNM image of the stream. An image beyond the limit, or whose pixels need
// more memory than memory_ceiling(), is refused right after its header, before any pixel
// memory is taken. Throws input_error or std::bad_alloc.
image read_image(std::FILE* file, size_limit limit = {});

// The most memory this process may take: physical memory plus swap, within RLIMIT_AS and
// RLIMIT_DATA where they are set, and within the address space.
std::uint64_t memory_ceiling();

// The distinct colours of the image in census order, or nothing when there are more than
// maxcolors of them. Throws std::bad_alloc.
std::optional<std::vector<pixel>> take_census(const pixel_grid& pixels, int cols, int rows,
                                              int maxcolors);

// The name that messages give a stream: the file name given to pm_openr, or "standard input".
const char* stream_name(std::FILE* file);

} // namespace tollax

#endif
