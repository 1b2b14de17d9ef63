// SPDX-License-Identifier: MIT
#include "fixed_parts.h"

#include "fresh_pages.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace tollax {

namespace {

// Below this size a thread costs more than it saves.
constexpr std::size_t thread_worth = 1 << 16;

} // namespace

int parts_for_cores(int most) {
    return std::clamp(usable_cores(), 1, most);
}

void run_in_parts(std::size_t size, int parts, const std::function<void(int part)>& work) {
    const int threads = size < thread_worth ? 1 : std::min(parts, usable_cores());
    if (threads <= 1) {
        for (int part = 0; part < parts; ++part)
            work(part);
        return;
    }
    // Each thread takes the next part not yet taken, until none is left.
    std::atomic<int> next{0};
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(parts));
    const auto take_parts = [&] {
        for (int part; (part = next.fetch_add(1, std::memory_order_relaxed)) < parts;) {
            try {
                work(part);
            } catch (...) {
                failures[std::size_t(part)] = std::current_exception();
            }
        }
    };
    std::vector<std::thread> helpers;
    // Before the first thread starts: a thread left unjoined when an allocation throws would
    // end the process.
    helpers.reserve(std::size_t(threads - 1));
    try {
        for (int t = 1; t < threads; ++t)
            helpers.emplace_back(take_parts);
    } catch (const std::system_error&) {
        // No more threads to be had: those started and this one share the parts.
    }
    take_parts();
    for (std::thread& helper : helpers)
        helper.join();
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

} // namespace tollax
