// SPDX-License-Identifier: MIT
// The extension's RasterReader type: a raster read through tollax's raster_decoder.
#ifndef PILLOW_INTERLEAF_RASTER_READING_H
#define PILLOW_INTERLEAF_RASTER_READING_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

// Makes the type RasterReader, a new reference; nullptr with an exception set on a failure.
PyObject* make_raster_reader_type();

#endif
