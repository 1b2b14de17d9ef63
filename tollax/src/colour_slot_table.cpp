// SPDX-License-Identifier: MIT
// The blocks of slots of colour_slot_table, kept from one table to the next of each thread.
#include "colour_slot_table.h"

#include <new>
#include <sys/mman.h>
#include <utility>

namespace tollax {
namespace {

constexpr std::size_t block_bytes = slot_block_size * sizeof(colour_slot);

// The block that this thread's last table left, all zero but black's slot, and whether fill_pages
// was called on it. Plain values, which stay valid until the thread ends, so that a table destroyed
// late (by a static object's destructor) can still ask whether the thread keeps blocks.
thread_local colour_slot* spare_block = nullptr;
thread_local bool spare_filled = false;
thread_local bool spares_ended = false;

// Unmaps the spare block when the thread ends; blocks left after that are unmapped at once.
struct spare_block_release {
    ~spare_block_release() {
        if (spare_block != nullptr) munmap(spare_block, block_bytes);
        spare_block = nullptr;
        spares_ended = true;
    }
};
thread_local spare_block_release release_at_thread_end;

} // namespace

slot_block::slot_block() : slots_(std::exchange(spare_block, nullptr)), filled_(spare_filled) {
    if (slots_ != nullptr) return;
    // Mapped rather than allocated: whole pages, which fill_pages can name, and zero already.
    void* block =
        mmap(nullptr, block_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    slots_ = static_cast<colour_slot*>(block);
    filled_ = false;
}

slot_block::~slot_block() {
    if (spare_block != nullptr || spares_ended) {
        munmap(slots_, block_bytes);
        return;
    }
    // Using the releaser makes it run at the thread's end.
    static_cast<void>(&release_at_thread_end);
    spare_block = slots_;
    spare_filled = filled_;
}

void slot_block::fill_pages() {
    if (filled_) return;
    filled_ = true;
    // Only advice: a system without it (Linux before 5.14) gives the pages one fault at a time.
#ifdef MADV_POPULATE_WRITE
    madvise(slots_, block_bytes, MADV_POPULATE_WRITE);
#endif
}

} // namespace tollax
