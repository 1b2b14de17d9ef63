// SPDX-License-Identifier: MIT
// encode(write, band, width, height, channels, bits, colors=None, dither=True): the pixels of
// height rows of width pixels, each `channels` samples of `bits` bits (16-bit samples in the
// machine's byte order), encoded by tollax's encode_raster, the bytes ileafconv writes for
// them, given to write() a mebibyte at a time. band(first) gives the rows from row first on,
// as many as it has at hand (at least one), packed without padding in a bytes-like object;
// the encoder asks for them top to bottom, twice (for the census and for the raster), and
// holds only the last band. With colors, the image is first reduced to that many colours,
// dithered or not (ileafconv --colors N, --no-dither). An argument the encoder refuses, or a
// band that is not whole rows of those left, raises ValueError with its message; what write()
// or band() raises passes through.
#include "raster_encoding.h"

#include "python_errors.h"

#include <tollax/tollax.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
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

} // namespace

PyObject* encode(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"write", "band",   "width",  "height", "channels",
                                     "bits",  "colors", "dither", nullptr};
    PyObject* write = nullptr;
    PyObject* band = nullptr;
    int width = 0, height = 0, channels = 0, bits = 0;
    PyObject* colours = Py_None;
    int dither = 1;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOiiii|Op", const_cast<char**>(keywords),
                                     &write, &band, &width, &height, &channels, &bits, &colours,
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
        if (width < 0 || height < 0 || channels < 1 || channels > 4 || (bits != 8 && bits != 16)) {
            PyErr_SetString(PyExc_ValueError, "encode: no such pixels");
            throw python_error{};
        }
        constexpr tollax::pixel_layout layouts[] = {
            tollax::pixel_layout::grey, tollax::pixel_layout::grey_alpha, tollax::pixel_layout::rgb,
            tollax::pixel_layout::rgba};
        python_bands bands(band, std::size_t(width) * std::size_t(channels) * std::size_t(bits / 8),
                           height);
        tollax::row_source rows;
        rows.width = width;
        rows.height = height;
        rows.layout = layouts[channels - 1];
        rows.bits = bits;
        rows.band = [&bands](int first) { return bands(first); };
        python_sink sink(write);
        tollax::encode_raster(
            rows, [&sink](const unsigned char* bytes, std::size_t size) { sink.take(bytes, size); },
            reduction);
        sink.flush();
    });
    if (!encoded) return nullptr;
    Py_RETURN_NONE;
}
