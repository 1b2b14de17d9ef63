// SPDX-License-Identifier: MIT
// pillow_interleaf._tollax, the C++ side of the Pillow plugin: tollax's raster decoder
// (RasterReader) and encoder (encode) for Python.
#include "raster_encoding.h"
#include "raster_reading.h"

namespace {

PyMethodDef module_functions[] = {
    {"encode", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(encode)),
     METH_VARARGS | METH_KEYWORDS,
     "encode(write, rows, width, height, layout, bits, colors=None, dither=True): the "
     "pixels of Pillow's rows, or of the bands that rows(first) gives, written as an Interleaf "
     "raster through write()"},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT,
    "pillow_interleaf._tollax",
    "Interleaf rasters read and written by tollax",
    -1,
    module_functions,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

} // namespace

PyMODINIT_FUNC PyInit__tollax() {
    PyObject* module = PyModule_Create(&module_definition);
    if (module == nullptr) return nullptr;
    PyObject* reader_type = make_raster_reader_type();
    if (reader_type == nullptr || PyModule_AddObject(module, "RasterReader", reader_type) != 0) {
        Py_XDECREF(reader_type);
        Py_DECREF(module);
        return nullptr;
    }
    return module;
}
