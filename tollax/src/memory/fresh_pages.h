// SPDX-License-Identifier: MIT
// Bringing a fresh block's pages into memory before they are written, where that is cheaper
// than a page fault for each: all at once with one call, or on a second core while the
// reading decodes into the block. Either way only advice, which changes nothing in the
// block's contents: the kernel maps and clears a page as a write to it would, without writing.
#ifndef TOLLAX_FRESH_PAGES_H
#define TOLLAX_FRESH_PAGES_H

#include <atomic>
#include <cstddef>
#include <thread>

namespace tollax {

// Brings in the pages that lie wholly inside [begin, begin + bytes), with one call.
void bring_in_pages(void* begin, std::size_t bytes);

// The number of cores this process may run on at once, at least 1.
int usable_cores();

// Whether this process may run on more than one core at once.
bool runs_on_several_cores();

// A helper thread that brings in the pages wholly inside a block, in slices of 2 MiB, a few
// slices ahead of the caller, who writes the block from its start and says how far it has
// written: the kernel then clears each fresh page on the helper's core, and the caller's write
// finds it in place and still in the cache. The block must stay allocated until stop() has
// returned (the destructor calls it).
class page_helper {
  public:
    page_helper() = default;
    page_helper(const page_helper&) = delete;
    page_helper& operator=(const page_helper&) = delete;
    ~page_helper() { stop(); }

    // Starts the helper on the block; without a thread to be had, the caller's writes bring
    // the pages in as before.
    void start(void* begin, std::size_t bytes);

    // The caller has written the block's first `bytes` bytes.
    void written(std::size_t bytes) { written_.store(bytes, std::memory_order_relaxed); }

    // Stops the helper after the slice it is on, and waits for it to end.
    void stop();

  private:
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> written_{0};
};

} // namespace tollax

#endif
