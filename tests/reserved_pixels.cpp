// SPDX-License-Identifier: MIT
#include "reserved_pixels.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

reserved_pixels::reserved_pixels(std::size_t count) {
    if (count > SIZE_MAX / sizeof(pixel)) {
        return;
    }
    bytes_ = count * sizeof(pixel);
    void* mapping = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping != MAP_FAILED) {
        pixels_ = static_cast<pixel*>(mapping);
    }
}

reserved_pixels::~reserved_pixels() {
    if (pixels_ != nullptr) {
        munmap(pixels_, bytes_);
    }
}

std::size_t reserved_pixels::resident_bytes() const {
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> pages((bytes_ + page - 1) / page);
    if (pixels_ == nullptr || mincore(pixels_, bytes_, pages.data()) != 0) {
        throw std::runtime_error("mincore cannot tell which pages of the grid are in memory");
    }
    std::size_t resident = 0;
    for (unsigned char state : pages) {
        resident += (state & 1) != 0 ? page : 0;
    }
    return resident;
}

std::size_t peak_resident_bytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return std::size_t(usage.ru_maxrss) * 1024;
}
