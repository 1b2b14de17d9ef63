// SPDX-License-Identifier: MIT
#include "tollax/tollax.h"

#include <cstdlib>
#include <utility>

pixel_grid::pixel_grid(pixel_grid&& other) noexcept
    : pixels_(std::exchange(other.pixels_, nullptr)), width_(std::exchange(other.width_, 0)) {}

pixel_grid& pixel_grid::operator=(pixel_grid&& other) noexcept {
    if (this != &other) {
        std::free(pixels_);
        pixels_ = std::exchange(other.pixels_, nullptr);
        width_ = std::exchange(other.width_, 0);
    }
    return *this;
}

pixel_grid::~pixel_grid() {
    std::free(pixels_);
}
