// The library's inner operations. They report failures to their caller, by exception, so
// that a caller such as a fuzzer can go on; the public operations turn a failure into the
// one-line message and the exit.
#ifndef TOLLAX_INTERNAL_H
#define TOLLAX_INTERNAL_H

#include "tollax/tollax.h"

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

// Reads the first PNM image of the stream. Throws input_error or std::bad_alloc.
image read_image(std::FILE* file);

// The distinct colours of the image in census order, or nothing when there are more than
// maxcolors of them. Throws std::bad_alloc.
std::optional<std::vector<pixel>> take_census(const pixel_grid& pixels, int cols, int rows,
                                              int maxcolors);

// The name that messages give a stream: the file name given to pm_openr, or "standard input".
const char* stream_name(std::FILE* file);

} // namespace tollax

#endif
