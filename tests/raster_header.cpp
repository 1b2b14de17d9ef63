// SPDX-License-Identifier: MIT
#include "raster_header.h"

namespace {

// Builds a raster's header field by field, each integer cut to 16 bits and written high byte
// first: 0x108 gives 01 08.
std::string big_endian_16(int value) {
    return {char(value >> 8 & 0xFF), char(value & 0xFF)};
}

} // namespace

std::string raster_header(const raster_fields& fields) {
    // A kind that is given is used even where it contradicts the depth, which is how tests make a
    // malformed header.
    const int kind = fields.kind != 0 ? fields.kind : fields.bits_per_pixel == 1 ? 0x20 : 0x29;
    return "\x89OPS" + big_endian_16(fields.version) + big_endian_16(75) + big_endian_16(75) +
           fields.byte_order + std::string(4, '\0') + big_endian_16(fields.width) +
           big_endian_16(fields.height) + big_endian_16(fields.bits_per_pixel) + '\0' + char(kind) +
           std::string(3, '\0') + big_endian_16(fields.colour_count);
}
