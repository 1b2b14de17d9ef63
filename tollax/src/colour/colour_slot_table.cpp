// SPDX-License-Identifier: MIT
// The blocks of colour_slot_table, kept from one table to the next of each thread.
#include "colour_slot_table.h"

#include <new>
#include <sys/mman.h>
#include <utility>

namespace tollax {
namespace {

constexpr std::size_t block_bytes = sizeof(slot_block_layout);

// The block that this thread's last table left, its slots all free. A plain value, which stays
// valid until the thread ends, so that a table destroyed late (by a static object's destructor)
// can still ask whether the thread keeps blocks.
thread_local slot_block_layout* spare_block = nullptr;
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

slot_block::slot_block() : block_(std::exchange(spare_block, nullptr)) {
    if (block_ != nullptr) return;
    // Mapped rather than allocated: zero already, and all its pages put in memory by one call
    // (only advice: a system without MAP_POPULATE gives them one fault at a time).
    void* block = mmap(nullptr, block_bytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    block_ = static_cast<slot_block_layout*>(block);
}

slot_block::~slot_block() {
    if (spare_block != nullptr || spares_ended) {
        munmap(block_, block_bytes);
        return;
    }
    // Using the releaser makes it run at the thread's end.
    static_cast<void>(&release_at_thread_end);
    spare_block = block_;
}

} // namespace tollax
