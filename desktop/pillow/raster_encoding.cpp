// SPDX-License-Identifier: MIT
// encode(write, rows, width, height, layout, bits, colors=None, dither=True): the pixels of
// height rows of width pixels of the layout ("grey", "grey_alpha", "rgb", "rgba" or "rgbx"; of
// 8 or 16 bits a sample, 16-bit samples in the machine's byte order) encoded by tollax's
// encode_raster, the bytes ileafconv writes for them, given to write() a mebibyte at a time.
// rows is either the address of Pillow's table of row pointers (ImagingCore's "image", as
// unsafe_ptrs gives it), whose rows the encoder reads where they are, or a callable:
// rows(first) gives the rows from row first on, as many as it has at hand (at least one),
// packed without padding in a bytes-like object; the encoder asks for them top to bottom,
// twice (for the census and for the raster), and holds only the last. With colors, the image
// is first reduced to that many colours, dithered or not (ileafconv --colors N,
// --no-dither). An argument the encoder refuses, or a band that is not whole rows of those
// left, raises ValueError with its message; what write() or rows() raises passes through.
#include "raster_encoding.h"

#include "python_errors.h"

#include <tollax/tollax.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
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

// The bands that the Python callable gives, each held until the next is asked for.
class python_bands {
  public:
    python_bands(PyObject* band, std::size_t row_bytes, int height)
        : band_(band), row_bytes_(row_bytes), height_(height) {}
    python_bands(const python_bands&) = delete;
    python_bands& operator=(const python_bands&) = delete;
    ~python_bands() { release(); }

    tollax::row_band operator()(int first) {
        release();
        if (row_bytes_ == 0) return {nullptr, 0, height_ - first}; // rows of no pixels
        PyObject* rows = PyObject_CallFunction(band_, "i", first);
        if (rows == nullptr) throw python_error{};
        const int got = PyObject_GetBuffer(rows, &view_, PyBUF_SIMPLE);
        Py_DECREF(rows);
        if (got != 0) throw python_error{};
        held_ = true;
        const std::size_t size = std::size_t(view_.len);
        if (size == 0 || size % row_bytes_ != 0)
            throw std::invalid_argument("encode: band(" + std::to_string(first) + ") gave " +
                                        std::to_string(size) + " bytes, not whole rows of " +
                                        std::to_string(row_bytes_));
        return {view_.buf, std::ptrdiff_t(row_bytes_), int(size / row_bytes_)};
    }

  private:
    void release() {
        if (held_) PyBuffer_Release(&view_);
        held_ = false;
    }

    PyObject* band_;
    std::size_t row_bytes_;
    int height_;
    Py_buffer view_{};
    bool held_ = false;
};

// The rows where Pillow keeps them, from its table of row pointers: each band the rows from
// first on that follow each other at one stride (Pillow's image is in blocks of rows).
tollax::row_band held_band(char* const* rows, int height, std::size_t row_bytes, int first) {
    const std::ptrdiff_t stride =
        first + 1 < height ? rows[first + 1] - rows[first] : std::ptrdiff_t(row_bytes);
    int count = 1;
    while (first + count < height && rows[first + count] - rows[first + count - 1] == stride)
        ++count;
    return {rows[first], stride, count};
}

// The layouts that encode() takes by name.
tollax::pixel_layout layout_named(const std::string& name) {
    using tollax::pixel_layout;
    const std::pair<const char*, pixel_layout> layouts[] = {
        {"grey", pixel_layout::grey}, {"grey_alpha", pixel_layout::grey_alpha},
        {"rgb", pixel_layout::rgb},   {"rgba", pixel_layout::rgba},
        {"rgbx", pixel_layout::rgbx},
    };
    for (const auto& [known, layout] : layouts)
        if (name == known) return layout;
    PyErr_Format(PyExc_ValueError, "encode: no pixel layout %s", name.c_str());
    throw python_error{};
}

// The bytes of a pixel of the layout.
std::size_t pixel_bytes(tollax::pixel_layout layout, int bits) {
    using tollax::pixel_layout;
    const std::size_t samples = layout == pixel_layout::grey         ? 1
                                : layout == pixel_layout::grey_alpha ? 2
                                : layout == pixel_layout::rgb        ? 3
                                                                     : 4;
    return samples * std::size_t(bits / 8);
}

} // namespace

PyObject* encode(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"write", "rows",   "width",  "height", "layout",
                                     "bits",  "colors", "dither", nullptr};
    PyObject* write = nullptr;
    PyObject* rows_given = nullptr;
    int width = 0, height = 0, bits = 0;
    const char* layout_name = nullptr;
    PyObject* colours = Py_None;
    int dither = 1;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOiisi|Op", const_cast<char**>(keywords),
                                     &write, &rows_given, &width, &height, &layout_name, &bits,
                                     &colours, &dither))
        return nullptr;
    const bool encoded = run_translating([&] {
        std::optional<tollax::colour_reduction> reduction;
        if (colours != Py_None) {
            const long count = PyLong_AsLong(colours);
            if (count == -1 && PyErr_Occurred()) throw python_error{};
            reduction =
                tollax::colour_reduction{count >= 0 && count <= 256 ? int(count) : 0, dither != 0};
        }
        if (width < 0 || height < 0 || (bits != 8 && bits != 16)) {
            PyErr_SetString(PyExc_ValueError, "encode: no such pixels");
            throw python_error{};
        }
        tollax::row_source rows;
        rows.width = width;
        rows.height = height;
        rows.layout = layout_named(layout_name);
        rows.bits = bits;
        const std::size_t row_bytes = std::size_t(width) * pixel_bytes(rows.layout, bits);
        std::optional<python_bands> bands;
        if (PyLong_Check(rows_given)) {
            auto* const* table = static_cast<char* const*>(PyLong_AsVoidPtr(rows_given));
            if (table == nullptr) throw python_error{};
            rows.band = [table, height, row_bytes](int first) {
                return held_band(table, height, row_bytes, first);
            };
        } else {
            bands.emplace(rows_given, row_bytes, height);
            rows.band = [&bands](int first) { return (*bands)(first); };
        }
        python_sink sink(write);
        tollax::encode_raster(
            rows, [&sink](const unsigned char* bytes, std::size_t size) { sink.take(bytes, size); },
            reduction);
        sink.flush();
    });
    if (!encoded) return nullptr;
    Py_RETURN_NONE;
}
