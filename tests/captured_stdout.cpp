// SPDX-License-Identifier: MIT
#include "captured_stdout.h"

#include <cstdio>
#include <stdexcept>
#include <unistd.h>

std::string captured_stdout(const std::function<void()>& action) {
    std::FILE* sink = std::tmpfile();
    if (sink == nullptr) throw std::runtime_error("cannot make a temporary file");
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    dup2(fileno(sink), STDOUT_FILENO);
    action();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);

    std::string bytes;
    std::rewind(sink);
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, sink)) > 0;)
        bytes.append(chunk, got);
    std::fclose(sink);
    return bytes;
}
