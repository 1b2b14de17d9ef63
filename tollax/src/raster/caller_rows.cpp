// SPDX-License-Identifier: MIT
#include "caller_rows.h"
#include "codec_module.h"
#include "raster_writing.h"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace tollax {
namespace {

template <class Sample> pixval sample_at(const unsigned char* samples, std::size_t i) {
    Sample s;
    std::memcpy(&s, samples + i * sizeof s, sizeof s); // rows of any alignment
    return s;
}

// An 8-bit sample premultiplied by alpha (neither 0 nor 255) divided by it as Qt's
// qUnpremultiply divides it, kept to 8 bits as Qt keeps it.
pixval unpremultiplied(pixval s, pixval alpha) {
    const std::uint32_t factor = 0x00ff00ffu / alpha;
    return ((s * factor + 0x8000u) >> 16) & 0xffu;
}

// Where a layout keeps a pixel's samples: Samples of them, red at R, green at G, blue at B and
// alpha at A (none when A < 0), the colours Premultiplied by alpha or not.
template <int Samples, int R, int G, int B, int A, bool Premultiplied = false>
struct sample_places {
    static constexpr int samples = Samples, r = R, g = G, b = B, a = A;
    static constexpr bool premultiplied = Premultiplied;
};

// The width pixels of Places's samples of type Sample at samples, as pixels at out.
template <class Places, class Sample>
void convert_row(const unsigned char* samples, std::size_t width, pixel* out,
                 const pixel& backdrop) {
    constexpr pixval maxval = sizeof(Sample) == 1 ? 255 : 65535;
    for (std::size_t x = 0; x < width; ++x) {
        const std::size_t first = x * Places::samples;
        pixel p{sample_at<Sample>(samples, first + Places::r),
                sample_at<Sample>(samples, first + Places::g),
                sample_at<Sample>(samples, first + Places::b)};
        if constexpr (Places::a >= 0) {
            const pixval alpha = sample_at<Sample>(samples, first + Places::a);
            if (alpha != maxval) {
                if constexpr (Places::premultiplied)
                    if (alpha != 0)
                        p = {unpremultiplied(p.r, alpha), unpremultiplied(p.g, alpha),
                             unpremultiplied(p.b, alpha)};
                p = {codec::composite(p.r, alpha, backdrop.r, maxval),
                     codec::composite(p.g, alpha, backdrop.g, maxval),
                     codec::composite(p.b, alpha, backdrop.b, maxval)};
            }
        }
        out[x] = p;
    }
}

// The width pixels of Places's 8-bit samples at samples, without alpha, as the raster's three
// plane rows at 24 bits at row (each padded to an even length with 0): the samples are the
// raster's bytes.
template <class Places>
void planes_of(const unsigned char* samples, std::size_t width, unsigned char* row) {
    const std::size_t plane_size = raster_row_size(width, 24) / 3;
    unsigned char* red = row;
    unsigned char* green = red + plane_size;
    unsigned char* blue = green + plane_size;
    for (std::size_t x = 0; x < width; ++x) {
        const unsigned char* p = samples + x * Places::samples;
        red[x] = p[Places::r];
        green[x] = p[Places::g];
        blue[x] = p[Places::b];
    }
    if (plane_size > width) red[width] = green[width] = blue[width] = 0;
}

// A 32-bit word 0xAARRGGBB in the machine's byte order: its bytes B, G, R, A on a little-endian
// machine, A, R, G, B on a big-endian one.
constexpr bool little_endian = std::endian::native == std::endian::little;
constexpr int word_red = little_endian ? 2 : 1;
constexpr int word_green = little_endian ? 1 : 2;
constexpr int word_blue = little_endian ? 0 : 3;
constexpr int word_alpha = little_endian ? 3 : 0;

template <class Sample> auto conversion_of(pixel_layout layout) {
    switch (layout) {
    case pixel_layout::grey:
        return convert_row<sample_places<1, 0, 0, 0, -1>, Sample>;
    case pixel_layout::grey_alpha:
        return convert_row<sample_places<2, 0, 0, 0, 1>, Sample>;
    case pixel_layout::rgb:
        return convert_row<sample_places<3, 0, 1, 2, -1>, Sample>;
    case pixel_layout::rgba:
        return convert_row<sample_places<4, 0, 1, 2, 3>, Sample>;
    case pixel_layout::bgr:
        return convert_row<sample_places<3, 2, 1, 0, -1>, Sample>;
    case pixel_layout::rgbx:
        return convert_row<sample_places<4, 0, 1, 2, -1>, Sample>;
    case pixel_layout::rgba_premultiplied:
        return convert_row<sample_places<4, 0, 1, 2, 3, true>, Sample>;
    case pixel_layout::xrgb32:
        return convert_row<sample_places<4, word_red, word_green, word_blue, -1>, Sample>;
    case pixel_layout::argb32:
        return convert_row<sample_places<4, word_red, word_green, word_blue, word_alpha>, Sample>;
    case pixel_layout::argb32_premultiplied:
        return convert_row<sample_places<4, word_red, word_green, word_blue, word_alpha, true>,
                           Sample>;
    }
    throw std::invalid_argument("no pixel layout " + std::to_string(int(layout)));
}

// The plane rows of a layout of 8-bit samples without alpha; none for another.
using plane_conversion = void (*)(const unsigned char*, std::size_t, unsigned char*);
plane_conversion planes_for(pixel_layout layout) {
    switch (layout) {
    case pixel_layout::grey:
        return planes_of<sample_places<1, 0, 0, 0, -1>>;
    case pixel_layout::rgb:
        return planes_of<sample_places<3, 0, 1, 2, -1>>;
    case pixel_layout::bgr:
        return planes_of<sample_places<3, 2, 1, 0, -1>>;
    case pixel_layout::rgbx:
        return planes_of<sample_places<4, 0, 1, 2, -1>>;
    case pixel_layout::xrgb32:
        return planes_of<sample_places<4, word_red, word_green, word_blue, -1>>;
    default:
        return nullptr;
    }
}

// The samples of a pixel of the layout.
std::size_t samples_of(pixel_layout layout) {
    switch (layout) {
    case pixel_layout::grey:
        return 1;
    case pixel_layout::grey_alpha:
        return 2;
    case pixel_layout::rgb:
    case pixel_layout::bgr:
        return 3;
    default:
        return 4;
    }
}

// Whether the layout takes 8-bit samples only: Qt's 32-bit words, premultiplied pixels.
bool is_8_bit_only(pixel_layout layout) {
    return layout == pixel_layout::xrgb32 || layout == pixel_layout::argb32 ||
           layout == pixel_layout::argb32_premultiplied ||
           layout == pixel_layout::rgba_premultiplied;
}

void check_stride(std::ptrdiff_t stride, std::size_t row_bytes, const char* what) {
    if (std::size_t(std::abs(stride)) < row_bytes)
        throw std::invalid_argument(std::string(what) + " of " + std::to_string(row_bytes) +
                                    " bytes need a stride of at least as many, not " +
                                    std::to_string(stride));
}

} // namespace

row_source source_of(const pixel_rows& rows) {
    check_raster_size(rows.width, rows.height);
    if (rows.channels < 1 || rows.channels > 4)
        throw std::invalid_argument("pixel rows have 1 to 4 channels, not " +
                                    std::to_string(rows.channels));
    if (rows.bits != 8 && rows.bits != 16)
        throw std::invalid_argument("pixel rows have samples of 8 or 16 bits, not " +
                                    std::to_string(rows.bits));
    const std::size_t row_bytes =
        std::size_t(rows.width) * std::size_t(rows.channels) * std::size_t(rows.bits / 8);
    if (rows.height > 1) check_stride(rows.stride, row_bytes, "pixel rows");
    if (rows.data == nullptr && row_bytes != 0 && rows.height != 0)
        throw std::invalid_argument("pixel rows without data");
    constexpr pixel_layout layouts[] = {pixel_layout::grey, pixel_layout::grey_alpha,
                                        pixel_layout::rgb, pixel_layout::rgba};
    return {rows.width,
            rows.height,
            layouts[rows.channels - 1],
            rows.bits,
            rows.background,
            [rows](int first) {
                const auto* data = static_cast<const unsigned char*>(rows.data);
                return row_band{data ? data + first * rows.stride : nullptr, rows.stride,
                                rows.height - first};
            }};
}

caller_rows::caller_rows(const row_source& rows) : rows_(rows) {
    check_raster_size(rows.width, rows.height);
    if (rows.bits != 8 && (rows.bits != 16 || is_8_bit_only(rows.layout)))
        throw std::invalid_argument(std::string("rows of ") +
                                    (is_8_bit_only(rows.layout)
                                         ? "this layout have samples of 8"
                                         : "pixels have samples of 8 or 16") +
                                    " bits, not " + std::to_string(rows.bits));
    if (!rows.band) throw std::invalid_argument("a row source without band");
    maxval_ = rows.bits == 8 ? 255 : 65535;
    convert_ = rows.bits == 8 ? conversion_of<std::uint8_t>(rows.layout)
                              : conversion_of<std::uint16_t>(rows.layout);
    pixel_bytes_ = samples_of(rows.layout) * std::size_t(rows.bits / 8);
    row_bytes_ = std::size_t(rows.width) * pixel_bytes_;
    if (rows.bits == 8) planes_ = planes_for(rows.layout);
    backdrop_ = {codec::background_sample(rows.background.r, maxval_),
                 codec::background_sample(rows.background.g, maxval_),
                 codec::background_sample(rows.background.b, maxval_)};
}

row_band caller_rows::band(int first) const {
    const row_band band = rows_.band(first);
    const std::string where = " from row " + std::to_string(first);
    if (band.rows < 1 || band.rows > rows_.height - first)
        throw std::invalid_argument("a band" + where + " of " + std::to_string(band.rows) +
                                    " rows, not 1 to " + std::to_string(rows_.height - first));
    if (band.data == nullptr && row_bytes_ != 0)
        throw std::invalid_argument("a band" + where + " without data");
    if (band.rows > 1)
        check_stride(band.stride, row_bytes_, ("the rows of a band" + where).c_str());
    return band;
}

const pixel* caller_rows::pixels(const row_band& band, int y, int x, int count,
                                 pixel* buffer) const noexcept {
    const auto* samples = static_cast<const unsigned char*>(band.data) + y * band.stride +
                          std::size_t(x) * pixel_bytes_;
    convert_(samples, std::size_t(count), buffer, backdrop_);
    return buffer;
}

void caller_rows::plane_row(const row_band& band, int y, unsigned char* row) const noexcept {
    planes_(static_cast<const unsigned char*>(band.data) + y * band.stride,
            std::size_t(rows_.width), row);
}

int rows_in_order::at_hand(int y) {
    if (y >= first_ + band_.rows) {
        band_ = rows_.band(y);
        first_ = y;
    }
    return first_ + band_.rows - y;
}

const pixel* rows_in_order::operator()(int y, int x, int count, pixel* buffer) const noexcept {
    return rows_.pixels(band_, y - first_, x, count, buffer);
}

void rows_in_order::plane_row(int y, unsigned char* row) const noexcept {
    rows_.plane_row(band_, y - first_, row);
}

} // namespace tollax
