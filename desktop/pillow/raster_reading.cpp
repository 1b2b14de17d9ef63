// SPDX-License-Identifier: MIT
// RasterReader(read, image_bytes_per_pixel): an Interleaf raster read from a Python stream's
// read() through tollax's raster_decoder. Made, it has read the header and, at 8 bits per
// pixel, the palette (width, height, bits_per_pixel, palette); read_rows(count) then reads the
// next rows, in the layout of Pillow's raw mode of the depth: "1;I" at 1 bit per pixel (a
// 1-bit black, as in a PBM), "P" at 8 (the colour indices) and "RGB" at 24. The decoder
// refuses a raster beyond the memory ceiling for an image of image_bytes_per_pixel bytes a
// pixel (0: no image, no limit). A bad or cut raster raises OSError with the decoder's
// one-line message.
#include "raster_reading.h"

#include "python_errors.h"

#include <tollax/tollax.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

struct raster_reading {
    raster_reading(PyObject* read_method, std::size_t image_bytes_per_pixel)
        : read(read_method), decoder(tollax::size_limit{}, image_bytes_per_pixel, "input") {
        Py_INCREF(read);
    }
    raster_reading(const raster_reading&) = delete;
    raster_reading& operator=(const raster_reading&) = delete;
    ~raster_reading() { Py_DECREF(read); }

    PyObject* read;
    tollax::raster_decoder decoder;
    std::vector<unsigned char> step;
    bool failed = false; // after a failure the decoder may only be destroyed
};

struct reader_object {
    PyObject_HEAD raster_reading* reading;
};

raster_reading& reading_of(PyObject* self) {
    return *reinterpret_cast<reader_object*>(self)->reading;
}

// Appends to the step up to size bytes that one call of read() gives; returns how many.
std::size_t read_some(raster_reading& reading, std::size_t size) {
    PyObject* bytes = PyObject_CallFunction(reading.read, "n", Py_ssize_t(size));
    if (bytes == nullptr) throw python_error{};
    Py_buffer view;
    if (PyObject_GetBuffer(bytes, &view, PyBUF_SIMPLE) != 0) {
        Py_DECREF(bytes);
        throw python_error{};
    }
    const std::size_t got = std::min(size, std::size_t(view.len));
    reading.step.insert(reading.step.end(), static_cast<const unsigned char*>(view.buf),
                        static_cast<const unsigned char*>(view.buf) + got);
    PyBuffer_Release(&view);
    Py_DECREF(bytes);
    return got;
}

// Takes the decoder's next step from the stream, which may give it in pieces.
void take_step(raster_reading& reading) {
    const std::size_t size = reading.decoder.next_size();
    reading.step.clear();
    while (reading.step.size() < size && read_some(reading, size - reading.step.size()) > 0) {
    }
    if (reading.step.size() < size)
        reading.decoder.fail_short(reading.step.data(), reading.step.size());
    reading.decoder.take(reading.step.data());
}

// Runs a reading step; a failure marks the reading failed.
template <class Step> bool run_step(raster_reading& reading, Step&& step) {
    if (reading.failed) {
        PyErr_SetString(PyExc_OSError, "the raster could not be read");
        return false;
    }
    reading.failed = !run_translating(step);
    return !reading.failed;
}

PyObject* reader_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"read", "image_bytes_per_pixel", nullptr};
    PyObject* read = nullptr;
    Py_ssize_t image_bytes_per_pixel = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "On", const_cast<char**>(keywords), &read,
                                     &image_bytes_per_pixel))
        return nullptr;
    if (!PyCallable_Check(read) || image_bytes_per_pixel < 0) {
        PyErr_SetString(PyExc_TypeError, "RasterReader takes a read() and a byte count");
        return nullptr;
    }
    PyObject* self = type->tp_alloc(type, 0);
    if (self == nullptr) return nullptr;
    auto* reader = reinterpret_cast<reader_object*>(self);
    const bool read_header = run_translating([&] {
        reader->reading = new raster_reading(read, std::size_t(image_bytes_per_pixel));
        take_step(*reader->reading);
        if (!reader->reading->decoder.header_taken()) take_step(*reader->reading); // the palette
    });
    if (!read_header) {
        Py_DECREF(self);
        return nullptr;
    }
    return self;
}

void reader_dealloc(PyObject* self) {
    delete reinterpret_cast<reader_object*>(self)->reading;
    PyTypeObject* type = Py_TYPE(self);
    type->tp_free(self);
    Py_DECREF(type);
}

PyObject* read_rows(PyObject* self, PyObject* count_argument) {
    const Py_ssize_t count = PyLong_AsSsize_t(count_argument);
    if (count == -1 && PyErr_Occurred()) return nullptr;
    raster_reading& reading = reading_of(self);
    const tollax::raster_header& header = reading.decoder.header();
    const std::size_t size = reading.decoder.depth_row_size();
    const Py_ssize_t left = header.height - reading.decoder.rows_taken();
    const Py_ssize_t most = size > 0 ? Py_ssize_t(PY_SSIZE_T_MAX / size) : left;
    const Py_ssize_t rows = std::clamp(count, Py_ssize_t(0), std::min(left, most));
    PyObject* bytes = PyBytes_FromStringAndSize(nullptr, Py_ssize_t(std::size_t(rows) * size));
    if (bytes == nullptr) return nullptr;
    auto* out = reinterpret_cast<unsigned char*>(PyBytes_AS_STRING(bytes));
    const bool read = run_step(reading, [&] {
        for (Py_ssize_t row = 0; row < rows; ++row) {
            take_step(reading);
            reading.decoder.depth_row(out + std::size_t(row) * size);
        }
    });
    if (!read) {
        Py_DECREF(bytes);
        return nullptr;
    }
    return bytes;
}

PyObject* get_width(PyObject* self, void*) {
    return PyLong_FromLong(reading_of(self).decoder.header().width);
}
PyObject* get_height(PyObject* self, void*) {
    return PyLong_FromLong(reading_of(self).decoder.header().height);
}
PyObject* get_bits_per_pixel(PyObject* self, void*) {
    return PyLong_FromLong(reading_of(self).decoder.header().bits_per_pixel);
}
PyObject* get_rows_read(PyObject* self, void*) {
    return PyLong_FromLong(reading_of(self).decoder.rows_taken());
}
// The palette's colours in use at 8 bits per pixel, red, green and blue each; else None.
PyObject* get_palette(PyObject* self, void*) {
    const tollax::raster_decoder& decoder = reading_of(self).decoder;
    if (decoder.header().bits_per_pixel != 8) Py_RETURN_NONE;
    std::vector<unsigned char> colours;
    for (int index = 0; index < decoder.header().colour_count; ++index) {
        const auto colour = decoder.palette_colour(index);
        colours.insert(colours.end(), colour.begin(), colour.end());
    }
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(colours.data()),
                                     Py_ssize_t(colours.size()));
}

PyMethodDef reader_methods[] = {
    {"read_rows", read_rows, METH_O,
     "read_rows(count): the next count rows (fewer at the end), as bytes"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef reader_getters[] = {
    {"width", get_width, nullptr, "the raster's width", nullptr},
    {"height", get_height, nullptr, "the raster's height", nullptr},
    {"bits_per_pixel", get_bits_per_pixel, nullptr, "1, 8 or 24", nullptr},
    {"rows_read", get_rows_read, nullptr, "the rows read so far", nullptr},
    {"palette", get_palette, nullptr, "the palette's colours as RGB bytes (8 bits per pixel)",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot reader_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(reader_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(reader_dealloc)},
    {Py_tp_methods, reader_methods},
    {Py_tp_getset, reader_getters},
    {Py_tp_doc, const_cast<char*>("An Interleaf raster read through tollax's raster decoder")},
    {0, nullptr},
};

PyType_Spec reader_spec = {"pillow_interleaf._tollax.RasterReader", sizeof(reader_object), 0,
                           Py_TPFLAGS_DEFAULT, reader_slots};

} // namespace

PyObject* make_raster_reader_type() {
    return PyType_FromSpec(&reader_spec);
}
