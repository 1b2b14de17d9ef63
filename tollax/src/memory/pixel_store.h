// SPDX-License-Identifier: MIT
// The decoded pixels, grown as the input delivers them: a header's claim alone allocates
// nothing, unless a regular file's size shows that the pixel data is there (reserve_all).
// A whole large grid's fresh pages are brought in by a helper thread on another core while
// the reading decodes into it; the helper ends before the grid is handed over or freed.
#ifndef TOLLAX_PIXEL_STORE_H
#define TOLLAX_PIXEL_STORE_H

#include "fresh_pages.h"
#include "tollax/tollax.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace tollax {

class pixel_store {
  public:
    // total: the image's pixels; total * sizeof(pixel) must fit in a size_t.
    explicit pixel_store(std::size_t total) : total_(total) {}
    pixel_store(const pixel_store&) = delete;
    pixel_store& operator=(const pixel_store&) = delete;
    ~pixel_store() {
        helper_.stop();
        std::free(pixels_);
    }

    std::size_t size() const { return size_; }
    std::size_t total() const { return total_; }

    // Room for n more pixels (size() + n <= total); returns where they go.
    pixel* reserve(std::size_t n) {
        if (size_ + n > capacity_) {
            // Grows by doubling; realloc of a large block remaps pages instead of copying.
            std::size_t wanted = std::max({size_ + n, 2 * capacity_, std::size_t{1} << 12});
            allocate(std::min(total_, wanted));
        }
        return pixels_ + size_;
    }

    // Room for all the pixels at once, for an input that is known to hold them. The block
    // then never moves, and so it can be given 2 MiB pages: each takes one page fault where
    // 4 KiB pages take 512. (A block that realloc moves loses that gain, and more.) Its pages
    // are brought in ahead of the decoding: a small block's with one call instead of a page
    // fault each, a large one's by the helper thread where the process has a second core.
    void reserve_all();

    void commit(std::size_t n) {
        size_ += n;
        helper_.written(size_ * sizeof(pixel));
    }

    pixel_grid release(std::size_t width) {
        helper_.stop();
        pixel_grid grid(pixels_, width);
        pixels_ = nullptr;
        return grid;
    }

  private:
    void allocate(std::size_t capacity);

    pixel* pixels_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::size_t total_;
    page_helper helper_;
};

// Throws the input_error that says the pixel data ends at offset, after the pixels stored.
[[noreturn]] void pixel_data_ends(std::uint64_t offset, const pixel_store& store);

} // namespace tollax

#endif
