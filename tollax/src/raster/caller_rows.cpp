// SPDX-License-Identifier: MIT
#include "caller_rows.h"
#include "codec_module.h"
#include "raster_writing.h"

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

// The width pixels of Channels samples of type Sample at samples, as pixels at out.
template <int Channels, class Sample>
void convert_row(const unsigned char* samples, std::size_t width, pixel* out, const pixel& backdrop,
                 pixval maxval) {
    for (std::size_t x = 0; x < width; ++x) {
        const std::size_t first = x * Channels;
        pixel p;
        p.r = sample_at<Sample>(samples, first);
        p.g = Channels >= 3 ? sample_at<Sample>(samples, first + 1) : p.r;
        p.b = Channels >= 3 ? sample_at<Sample>(samples, first + 2) : p.r;
        if constexpr (Channels == 2 || Channels == 4) {
            const pixval alpha = sample_at<Sample>(samples, first + Channels - 1);
            if (alpha != maxval)
                p = {codec::composite(p.r, alpha, backdrop.r, maxval),
                     codec::composite(p.g, alpha, backdrop.g, maxval),
                     codec::composite(p.b, alpha, backdrop.b, maxval)};
        }
        out[x] = p;
    }
}

template <class Sample> auto conversion_of(int channels) {
    switch (channels) {
    case 1:
        return convert_row<1, Sample>;
    case 2:
        return convert_row<2, Sample>;
    case 3:
        return convert_row<3, Sample>;
    default:
        return convert_row<4, Sample>;
    }
}

} // namespace

caller_rows::caller_rows(const pixel_rows& rows) : rows_(rows) {
    check_raster_size(rows.width, rows.height);
    if (rows.channels < 1 || rows.channels > 4)
        throw std::invalid_argument("pixel rows have 1 to 4 channels, not " +
                                    std::to_string(rows.channels));
    if (rows.bits != 8 && rows.bits != 16)
        throw std::invalid_argument("pixel rows have samples of 8 or 16 bits, not " +
                                    std::to_string(rows.bits));
    const std::size_t row_bytes =
        std::size_t(rows.width) * std::size_t(rows.channels) * std::size_t(rows.bits / 8);
    if (rows.height > 1 && std::size_t(std::abs(rows.stride)) < row_bytes)
        throw std::invalid_argument("pixel rows of " + std::to_string(row_bytes) +
                                    " bytes need a stride of at least as many, not " +
                                    std::to_string(rows.stride));
    if (rows.data == nullptr && row_bytes != 0 && rows.height != 0)
        throw std::invalid_argument("pixel rows without data");
    maxval_ = rows.bits == 8 ? 255 : 65535;
    backdrop_ = {codec::background_sample(rows.background.r, maxval_),
                 codec::background_sample(rows.background.g, maxval_),
                 codec::background_sample(rows.background.b, maxval_)};
    convert_ = rows.bits == 8 ? conversion_of<std::uint8_t>(rows.channels)
                              : conversion_of<std::uint16_t>(rows.channels);
}

const pixel* caller_rows::row(int y, pixel* buffer) const noexcept {
    const auto* samples = static_cast<const unsigned char*>(rows_.data) + y * rows_.stride;
    convert_(samples, std::size_t(rows_.width), buffer, backdrop_, maxval_);
    return buffer;
}

} // namespace tollax
