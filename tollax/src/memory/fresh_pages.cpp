// SPDX-License-Identifier: MIT
#include "fresh_pages.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <sched.h>
#include <sys/mman.h>
#include <system_error>
#include <unistd.h>

namespace tollax {
namespace {

// The pages wholly inside [begin, begin + bytes): none of them holds anything but the block.
struct page_range {
    std::uintptr_t begin;
    std::uintptr_t end;
};

page_range pages_inside(void* begin, std::size_t bytes) {
    const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = (std::uintptr_t(begin) + page - 1) & ~(page - 1);
    const std::uintptr_t last = (std::uintptr_t(begin) + bytes) & ~(page - 1);
    return first < last ? page_range{first, last} : page_range{0, 0};
}

// Brings in the pages of [begin, end); false when the kernel cannot (one older than Linux
// 5.14, or no memory left: the writes then fault the pages in, or fail, as without it).
bool populate(std::uintptr_t begin, std::uintptr_t end) {
#ifdef MADV_POPULATE_WRITE
    int result;
    do
        result = madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
    while (result != 0 && errno == EINTR);
    return result == 0;
#else
    static_cast<void>(begin);
    static_cast<void>(end);
    return false;
#endif
}

// The helper's slices: a 2 MiB page each where the block has them.
constexpr std::uintptr_t slice_bytes = std::uintptr_t{1} << 21;

// How far the helper may run ahead of the writer: far enough that the writer seldom finds a
// page missing, near enough that the pages it clears are still in the cache when the writer
// comes, and that a reading that fails half-way has taken little more than it wrote. (Run
// ahead without a bound, the helper made a 48-megapixel reading slower than none.)
constexpr std::uintptr_t lead_bytes = 2 * slice_bytes;

// How long the helper waits for the writer to come near again: about the time the writer
// takes for a tenth of a slice.
constexpr std::chrono::microseconds wait_for_writer{20};

} // namespace

void bring_in_pages(void* begin, std::size_t bytes) {
    const page_range pages = pages_inside(begin, bytes);
    if (pages.begin < pages.end) populate(pages.begin, pages.end);
}

int usable_cores() {
#ifdef __EMSCRIPTEN__
    // WebAssembly without shared memory, as a page that is not cross-origin isolated has it:
    // one thread, the caller's.
    return 1;
#else
    cpu_set_t cores;
    return sched_getaffinity(0, sizeof cores, &cores) == 0 ? std::max(1, CPU_COUNT(&cores)) : 1;
#endif
}

bool runs_on_several_cores() {
    return usable_cores() > 1;
}

void page_helper::start(void* begin, std::size_t bytes) {
    const page_range pages = pages_inside(begin, bytes);
    if (pages.begin >= pages.end) return;
    stopping_.store(false, std::memory_order_relaxed);
    written_.store(0, std::memory_order_relaxed);
    const std::uintptr_t block = std::uintptr_t(begin);
    try {
        thread_ = std::thread([this, pages, block] {
            for (std::uintptr_t at = pages.begin; at < pages.end;) {
                if (stopping_.load(std::memory_order_relaxed)) return;
                const std::uintptr_t reached = block + written_.load(std::memory_order_relaxed);
                if (at + slice_bytes <= reached) {
                    // The writer has overtaken the helper: its writes brought those pages in.
                    at = reached & ~(slice_bytes - 1);
                    continue;
                }
                if (at > reached + lead_bytes) {
                    std::this_thread::sleep_for(wait_for_writer);
                    continue;
                }
                // Slices end on 2 MiB boundaries, so that each call brings in one large page.
                const std::uintptr_t next =
                    std::min(pages.end, (at + slice_bytes) & ~(slice_bytes - 1));
                if (!populate(at, next)) return;
                at = next;
            }
        });
    } catch (const std::system_error&) {
        // No thread to be had: the caller's writes bring the pages in.
    }
}

void page_helper::stop() {
    if (!thread_.joinable()) return;
    stopping_.store(true, std::memory_order_relaxed);
    thread_.join();
}

} // namespace tollax
