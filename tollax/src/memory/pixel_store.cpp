// SPDX-License-Identifier: MIT
#include "pixel_store.h"
#include "internal.h"
#include "message_text.h"

#include <new>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace tollax {
namespace {

// The smallest grid whose pages a helper thread brings in. A smaller one is two 2 MiB slices
// or less, too little to take over for a thread that costs 10 µs at best to start and join;
// one call brings its pages in.
constexpr std::size_t helped_bytes = std::size_t{4} << 20;

} // namespace

void pixel_store::reserve_all() {
    allocate(total_);
    const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const std::uintptr_t begin = std::uintptr_t(pixels_) & ~(page - 1);
    const std::uintptr_t end = (std::uintptr_t(pixels_ + total_) + page - 1) & ~(page - 1);
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE); // only advice
    const std::size_t bytes = total_ * sizeof(pixel);
    if (bytes < helped_bytes)
        bring_in_pages(pixels_, bytes);
    else if (runs_on_several_cores())
        helper_.start(pixels_, bytes);
}

void pixel_store::allocate(std::size_t capacity) {
    void* grown = std::realloc(pixels_, capacity * sizeof(pixel));
    if (grown == nullptr) throw std::bad_alloc();
    pixels_ = static_cast<pixel*>(grown);
    capacity_ = capacity;
}

void pixel_data_ends(std::uint64_t offset, const pixel_store& store) {
    throw malformed(offset, "the pixel data ends early",
                    " after " + std::to_string(store.size()) + " of " +
                        std::to_string(store.total()) + " pixels");
}

} // namespace tollax
