// SPDX-License-Identifier: MIT
// encode(write, data, width, height, channels, bits, colors=None, dither=True): the pixels in
// data (height rows of width pixels, each `channels` samples of `bits` bits, 16-bit samples in
// the machine's byte order, rows without padding) encoded by tollax's encode_raster, the
// bytes ileafconv writes for them, given to write() a mebibyte at a time. With colors, the
// image is first reduced to that many colours, dithered or not (ileafconv --colors N,
// --no-dither). An argument the encoder refuses raises ValueError with its message; what
// write() raises passes through.
#include "raster_encoding.h"

#include "python_errors.h"

#include <tollax/tollax.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace {

constexpr std::size_t write_size = std::size_t(1) << 20;

// Gathers the raster's bytes and hands them to the Python stream's write().
class python_sink {
  public:
    explicit python_sink(PyObject* write) : write_(write) {}

    void take(const unsigned char* bytes, std::size_t size) {
        pending_.insert(pending_.end(), bytes, bytes + size);
        if (pending_.size() >= write_size) flush();
    }

    void flush() {
        if (pending_.empty()) return;
        PyObject* result =
            PyObject_CallFunction(write_, "y#", pending_.data(), Py_ssize_t(pending_.size()));
        if (result == nullptr) throw python_error{};
        Py_DECREF(result);
        pending_.clear();
    }

  private:
    PyObject* write_;
    std::vector<unsigned char> pending_;
};

} // namespace

PyObject* encode(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"write", "data",   "width",  "height", "channels",
                                     "bits",  "colors", "dither", nullptr};
    PyObject* write = nullptr;
    Py_buffer data;
    int width = 0, height = 0, channels = 0, bits = 0;
    PyObject* colours = Py_None;
    int dither = 1;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "Oy*iiii|Op", const_cast<char**>(keywords),
                                     &write, &data, &width, &height, &channels, &bits, &colours,
                                     &dither))
        return nullptr;
    const bool encoded = run_translating([&] {
        std::optional<tollax::colour_reduction> reduction;
        if (colours != Py_None) {
            const long count = PyLong_AsLong(colours);
            if (count == -1 && PyErr_Occurred()) throw python_error{};
            reduction =
                tollax::colour_reduction{count >= 0 && count <= 256 ? int(count) : 0, dither != 0};
        }
        const std::int64_t row_bytes = std::int64_t(width) * channels * (bits / 8);
        if (width < 0 || height < 0 || channels < 1 || (bits != 8 && bits != 16) ||
            row_bytes * height > std::int64_t(data.len)) {
            PyErr_SetString(PyExc_ValueError, "encode: the data do not hold the pixels named");
            throw python_error{};
        }
        tollax::pixel_rows rows;
        rows.data = data.buf;
        rows.width = width;
        rows.height = height;
        rows.stride = std::ptrdiff_t(row_bytes);
        rows.channels = channels;
        rows.bits = bits;
        python_sink sink(write);
        tollax::encode_raster(
            rows, [&sink](const unsigned char* bytes, std::size_t size) { sink.take(bytes, size); },
            reduction);
        sink.flush();
    });
    PyBuffer_Release(&data);
    if (!encoded) return nullptr;
    Py_RETURN_NONE;
}
