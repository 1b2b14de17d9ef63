// SPDX-License-Identifier: MIT
#include "reserved_pixels.h"
#include "module_decoding.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

// Maps a pixel grid that gets memory page by page as it is written, and measures how much a
// decoder touched before refusing a bomb. The check opens the decoder, tests the header, maps the
// grid and then decodes into it. Pages are counted while the grid is still mapped, since its
// destructor gives them back.
reserved_pixels::reserved_pixels(std::size_t count) {
    // A product that wrapped would map too small a grid; returning here leaves data() null.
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
    // mincore fills one byte per page, a partial last page included: 4097 bytes in pages of 4096
    // need 2.
    std::vector<unsigned char> pages((bytes_ + page - 1) / page);
    if (pixels_ == nullptr || mincore(pixels_, bytes_, pages.data()) != 0) {
        throw std::runtime_error("mincore cannot tell which pages of the grid are in memory");
    }
    std::size_t resident = 0;
    for (unsigned char state : pages) {
        // Only the lowest bit says whether the page is resident; the others are reserved.
        resident += (state & 1) != 0 ? page : 0;
    }
    return resident;
}

std::size_t peak_resident_bytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB.
    return std::size_t(usage.ru_maxrss) * 1024;
}

void expect_bomb_refused_cheaply(const std::string& bomb, std::size_t most_written,
                                 std::size_t most_grown) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(bomb.data());
    std::unique_ptr<tollax::codec::decoder> decoder(tollax_open_decoder(bytes, bomb.size()));
    const tollax::codec::image_header header = decoder->header();
    ASSERT_EQ(header.width, 16383);
    ASSERT_EQ(header.height, 16383);

    reserved_pixels grid(std::size_t(16383) * 16383);
    if (grid.data() == nullptr) GTEST_SKIP() << "no address space for a grid of 16383x16383 pixels";
    // The peak never falls, so it must be read before decoding for the difference to show growth.
    const std::size_t peak_before = peak_resident_bytes();
    unchecked_progress progress;
    EXPECT_THROW(decoder->decode(grid.data(), {}, progress), tollax::input_error);
    EXPECT_LT(grid.resident_bytes(), most_written);
    EXPECT_LT(peak_resident_bytes() - peak_before, most_grown);
}
