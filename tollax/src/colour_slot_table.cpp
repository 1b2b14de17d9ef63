// SPDX-License-Identifier: MIT
// The blocks of slots of colour_slot_table, kept from one table to the next of each thread.
#include "colour_slot_table.h"

#include <cstdlib>
#include <new>
#include <utility>

namespace tollax {
namespace {

// The block that this thread's last table handed back, all zero. Plain values, which stay
// valid until the thread ends, so that a table destroyed late (by a static object's
// destructor) can still ask whether the thread keeps blocks.
thread_local colour_slot* spare_block = nullptr;
thread_local bool spares_ended = false;

// Frees the spare block when the thread ends; after that, blocks handed back are freed.
struct spare_block_release {
    ~spare_block_release() {
        std::free(spare_block);
        spare_block = nullptr;
        spares_ended = true;
    }
};
thread_local spare_block_release release_at_thread_end;

} // namespace

slot_block zeroed_slot_block() {
    if (spare_block != nullptr) return slot_block(std::exchange(spare_block, nullptr));
    // calloc, not a fill: fresh pages from the system are zero already, and stay untouched.
    auto* slots = static_cast<colour_slot*>(std::calloc(slot_block_size, sizeof(colour_slot)));
    if (slots == nullptr) throw std::bad_alloc();
    return slot_block(slots);
}

void slot_block_return::operator()(colour_slot* slots) const noexcept {
    if (spare_block != nullptr || spares_ended) {
        std::free(slots);
        return;
    }
    // Using the releaser makes it run at the thread's end.
    static_cast<void>(&release_at_thread_end);
    spare_block = slots;
}

} // namespace tollax
