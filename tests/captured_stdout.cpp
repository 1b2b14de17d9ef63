// SPDX-License-Identifier: MIT
#include "captured_stdout.h"

#include <cstdio>
#include <stdexcept>
#include <unistd.h>

namespace {

std::string captured(std::FILE* stream, const std::function<void()>& action) {
    std::FILE* sink = std::tmpfile();
    if (sink == nullptr) throw std::runtime_error("cannot make a temporary file");
    const int descriptor = fileno(stream);
    // Text buffered before the call must go to the original destination, not into the sink.
    std::fflush(stream);
    // Keeps the original destination open, since dup2 closes what the descriptor held.
    const int saved = dup(descriptor);
    dup2(fileno(sink), descriptor);
    action();
    // Must come before the descriptor is restored, or output still buffered would miss the sink.
    std::fflush(stream);
    dup2(saved, descriptor);
    close(saved);

    std::string bytes;
    // The duplicated descriptor shares the sink's file offset, which the writes left at their end.
    std::rewind(sink);
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, sink)) > 0;)
        bytes.append(chunk, got);
    std::fclose(sink);
    return bytes;
}

} // namespace

std::string captured_stdout(const std::function<void()>& action) {
    return captured(stdout, action);
}

std::string captured_stderr(const std::function<void()>& action) {
    return captured(stderr, action);
}
