// SPDX-License-Identifier: MIT
// The extension's encode(): pixels written as a raster through tollax's encode_raster.
#ifndef PILLOW_INTERLEAF_RASTER_ENCODING_H
#define PILLOW_INTERLEAF_RASTER_ENCODING_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

// encode(write, rows, width, height, layout, bits, colors=None, dither=True).
PyObject* encode(PyObject* module, PyObject* args, PyObject* kwargs);

#endif
