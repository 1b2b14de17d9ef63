// SPDX-License-Identifier: MIT
#include "image_limits.h"
#include "internal.h"
#include "message_text.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

namespace tollax {
namespace {

std::string image_size(int width, int height) {
    return "the image is " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

} // namespace

// Every product is checked: on a 32-bit machine width x height can pass the size_t.
std::size_t pixels_within_limits(int width, int height, const size_limit& limit,
                                 std::size_t bytes_per_pixel) {
    if (width > limit.max_width || height > limit.max_height)
        throw refused(image_size(width, height) + ": this program accepts at most " +
                      std::to_string(limit.max_width) + " x " + std::to_string(limit.max_height) +
                      " pixels");
    std::uint64_t pixels = 0;
    std::uint64_t bytes = 0;
    const bool too_many =
        __builtin_mul_overflow(std::uint64_t(width), std::uint64_t(height), &pixels) ||
        __builtin_mul_overflow(pixels, std::uint64_t(bytes_per_pixel), &bytes);
    if (!too_many && bytes == 0) return std::size_t(pixels); // nothing kept: no ceiling to ask
    const std::uint64_t allowed =
        std::min<std::uint64_t>(limit.max_memory ? *limit.max_memory : memory_ceiling(),
                                std::numeric_limits<std::size_t>::max());
    if (too_many || bytes > allowed)
        throw refused(image_size(width, height) + ", which need " +
                      amount_of_memory(double(width) * height * double(bytes_per_pixel)) +
                      " of memory: more than the " + amount_of_memory(double(allowed)) +
                      (limit.max_memory ? " this reading may take" : " this process may use"));
    return std::size_t(pixels);
}

} // namespace tollax
