// SPDX-License-Identifier: MIT
#include "decoded_raster.h"

#include "raster_reader.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

decoded_raster decode_raster(const std::string& raster) {
    // fmemopen may refuse a buffer of size 0.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> input(
        raster.empty() ? std::fopen("/dev/null", "rb")
                       : fmemopen(const_cast<char*>(raster.data()), raster.size(), "rb"),
        std::fclose);
    if (!input) throw std::runtime_error("cannot open the raster as a stream");
    raster_reader reader(input.get());
    reader.check_pixel_data();
    decoded_raster decoded{
        reader.width(), reader.height(), reader.bits_per_pixel(), reader.colour_count(), {}};
    std::vector<unsigned char> row(reader.pnm_row_size());
    for (int y = 0; y < reader.height(); ++y) {
        reader.read_row(row.data());
        for (int x = 0; x < reader.width(); ++x) {
            if (reader.bits_per_pixel() == 1) {
                decoded.pixels.push_back(row[x / 8] >> (7 - x % 8) & 1);
            } else {
                const unsigned char* rgb = row.data() + 3 * x;
                decoded.pixels.push_back(std::uint32_t(rgb[0]) << 16 | rgb[1] << 8 | rgb[2]);
            }
        }
    }
    return decoded;
}
