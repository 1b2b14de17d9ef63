// SPDX-License-Identifier: MIT
#include "two_parts.h"

#include "fresh_pages.h"

#include <exception>
#include <system_error>
#include <thread>

namespace tollax {

namespace {

// Below this size a thread costs more than it saves.
constexpr std::size_t thread_worth = 1 << 16;

} // namespace

void run_in_two_parts(std::size_t size, const std::function<void(int part)>& work) {
    if (size < thread_worth || !runs_on_several_cores()) {
        work(0);
        work(1);
        return;
    }
    std::exception_ptr helper_failure;
    std::thread helper;
    try {
        helper = std::thread([&] {
            try {
                work(1);
            } catch (...) {
                helper_failure = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
        // No thread to be had: this one does both.
        work(0);
        work(1);
        return;
    }
    std::exception_ptr own_failure;
    try {
        work(0);
    } catch (...) {
        own_failure = std::current_exception();
    }
    helper.join();
    if (own_failure) std::rethrow_exception(own_failure);
    if (helper_failure) std::rethrow_exception(helper_failure);
}

} // namespace tollax
