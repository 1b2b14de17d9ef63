// SPDX-License-Identifier: MIT
#include "jpeg_encoding.h"

#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <stdexcept>

namespace {

// The default covers all three ink kinds: YCCK too is handed over as CMYK, and libjpeg converts
// it.
J_COLOR_SPACE input_space(jpeg_colour colour) {
    switch (colour) {
    case jpeg_colour::grey:
        return JCS_GRAYSCALE;
    case jpeg_colour::rgb:
        return JCS_RGB;
    default:
        return JCS_CMYK;
    }
}

int components(jpeg_colour colour) {
    switch (colour) {
    case jpeg_colour::grey:
        return 1;
    case jpeg_colour::rgb:
        return 3;
    default:
        return 4;
    }
}

} // namespace

std::string encode_jpeg(int width, int height, const std::vector<std::uint8_t>& samples,
                        const jpeg_options& options) {
    const int per_pixel = components(options.colour);
    if (samples.size() != std::size_t(width) * std::size_t(height) * std::size_t(per_pixel))
        throw std::invalid_argument("encode_jpeg: the samples do not fill the image");
    // The stored inks: inverted wherever an Adobe marker says so.
    std::vector<std::uint8_t> stored = samples;
    // The caller gives full ink as 255, but files with the Adobe marker store it as 0, so an ink
    // of 51 is stored as 204.
    if (options.colour == jpeg_colour::cmyk || options.colour == jpeg_colour::ycck)
        for (auto& sample : stored)
            sample = std::uint8_t(255 - sample);

    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    // Starting from null and 0 makes libjpeg allocate the buffer itself, and it becomes ours to
    // free.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = per_pixel;
    cinfo.in_color_space = input_space(options.colour);
    // The defaults depend on in_color_space, so it is set before this call, and every override
    // comes after it or would be lost.
    jpeg_set_defaults(&cinfo);
    if (options.colour == jpeg_colour::ycck) jpeg_set_colorspace(&cinfo, JCS_YCCK);
    if (options.colour == jpeg_colour::cmyk_without_adobe_marker) cinfo.write_Adobe_marker = FALSE;
    jpeg_set_quality(&cinfo, options.quality, TRUE);
    if (options.full_chroma)
        for (int k = 0; k < cinfo.num_components; ++k)
            cinfo.comp_info[k].h_samp_factor = cinfo.comp_info[k].v_samp_factor = 1;
    // The scan script is built from the components and their colour space, so this must follow
    // jpeg_set_colorspace.
    if (options.progressive) jpeg_simple_progression(&cinfo);
    cinfo.arith_code = options.arithmetic ? TRUE : FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    // libjpeg accepts extra markers only between jpeg_start_compress and the first scanline.
    for (const std::string& app1 : options.app1_markers)
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(app1.data()),
                          unsigned(app1.size()));
    const std::size_t stride = std::size_t(width) * std::size_t(per_pixel);
    for (int y = 0; y < height; ++y) {
        JSAMPROW row = stored.data() + std::size_t(y) * stride;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    // Finishing flushes the last bytes and sets the final buffer and size, so the copy into the
    // string must wait until then.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string encoded(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return encoded;
}

std::string exif_with_orientation(int orientation, bool big_endian) {
    // Writes the value in the chosen byte order: 42 in 2 bytes is 00 2a big-endian and 2a 00
    // little-endian.
    auto number = [&](std::uint32_t value, int bytes) {
        std::string out;
        for (int k = 0; k < bytes; ++k)
            out += char(value >> 8 * (big_endian ? bytes - 1 - k : k) & 0xff);
        return out;
    };
    // The explicit length 6 keeps the two zero bytes, at which the string would otherwise end. The
    // IFD offset 8 counts from the byte order mark: 2 bytes of mark, 2 for 42 and 4 for the offset
    // itself. The 2-byte value comes before its padding in both byte orders.
    return std::string("Exif\0\0", 6) + (big_endian ? "MM" : "II") + number(42, 2) +
           number(8, 4)                                           // IFD0 right after the header
           + number(1, 2)                                         // one entry
           + number(0x0112, 2) + number(3, 2) + number(1, 4)      // orientation, SHORT, 1 value
           + number(std::uint32_t(orientation), 2) + number(0, 2) // the value, padding
           + number(0, 4);                                        // no next IFD
}

std::vector<std::uint8_t> decode_with_libjpeg(const std::string& jpeg) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
    jpeg_read_header(&cinfo, TRUE);
    // Must stand between reading the header, which sets a default output space, and starting
    // decompression, which fixes the output.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const std::size_t stride = std::size_t(cinfo.output_width) * 3;
    std::vector<std::uint8_t> samples(stride * cinfo.output_height);
    // libjpeg advances output_scanline by the rows it delivers, so it serves as both loop counter
    // and row index.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = samples.data() + stride * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return samples;
}
