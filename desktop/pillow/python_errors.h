// SPDX-License-Identifier: MIT
// The extension's C++ side and Python's exceptions: a C++ exception never crosses into
// Python; each becomes the Python exception it stands for.
#ifndef PILLOW_INTERLEAF_PYTHON_ERRORS_H
#define PILLOW_INTERLEAF_PYTHON_ERRORS_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <exception>

// Thrown when a call into Python failed: its exception is already set.
struct python_error : std::exception {
    const char* what() const noexcept override { return "a Python call failed"; }
};

// Sets the Python exception that the C++ exception in flight stands for: OSError for a bad
// raster (carrying the reader's one-line message) or a failed write, ValueError for an
// argument the encoder refuses, MemoryError; a python_error leaves Python's own. Call it
// from a catch block only.
void set_python_exception() noexcept;

// Runs body; a C++ exception that leaves it becomes a Python exception, and false is
// returned.
template <class Body> bool run_translating(Body&& body) noexcept {
    try {
        body();
        return true;
    } catch (...) {
        set_python_exception();
        return false;
    }
}

#endif
