// SPDX-License-Identifier: MIT
// Runs code with file descriptor 1 (or 2) sent to a temporary file and returns what it wrote
// there.
#ifndef ILEAFCONV_TESTS_CAPTURED_STDOUT_H
#define ILEAFCONV_TESTS_CAPTURED_STDOUT_H

#include <functional>
#include <string>

std::string captured_stdout(const std::function<void()>& action);
std::string captured_stderr(const std::function<void()>& action);

#endif
