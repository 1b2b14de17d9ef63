// SPDX-License-Identifier: MIT
#include "png_encoding.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <spng.h>
#include <stdexcept>

namespace {

// Makes PNG files for tests and reads them back through libspng, and builds and splits raw chunks
// by hand. encode_png sets the header, then any palette and transparency, and last encodes the
// rows that packed_rows lays out; a test_image takes the same path once turned into 8-bit or
// 16-bit RGB. decode_png expands a file to RGBA and keeps the colour samples. Failed libspng calls
// throw through check, and the owning handle frees the context on that path too.
struct context_deleter {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using context = std::unique_ptr<spng_ctx, context_deleter>;

void check(int status, const char* what) {
    if (status != 0) throw std::runtime_error(std::string(what) + ": " + spng_strerror(status));
}

// Samples per pixel by PNG colour type: RGB, grey with alpha, RGBA; plain grey and palette indices
// have one.
int channels_of(int colour_type) {
    switch (colour_type) {
    case 2:
        return 3;
    case 4:
        return 2;
    case 6:
        return 4;
    default:
        return 1;
    }
}

// The samples in PNG's layout: rows of packed bits below 8 bits, bytes, or 16-bit values.
std::string packed_rows(const png_image& image) {
    const int channels = channels_of(image.colour_type);
    const std::size_t row_samples = std::size_t(image.width) * channels;
    // Each row starts on a byte boundary: 9 samples of 1 bit take (9 + 7) / 8 = 2 bytes.
    const std::size_t row_bytes = (row_samples * image.bit_depth + 7) / 8;
    std::string rows(row_bytes * image.height, '\0');
    for (int y = 0; y < image.height; ++y) {
        for (std::size_t i = 0; i < row_samples; ++i) {
            // at() throws if the image has fewer samples than its size and colour type need.
            const std::uint16_t s = image.samples.at(y * row_samples + i);
            char* row = rows.data() + y * row_bytes;
            if (image.bit_depth == 16) {
                std::memcpy(row + 2 * i, &s, 2); // libspng takes them in the host's order
            } else {
                const std::size_t bit = i * image.bit_depth;
                // The leftmost sample takes the highest bits: at depth 2, sample 1 starts at bit 2
                // and shifts by 8 - 2 - 2 = 4. The OR relies on zeroed rows and on samples that
                // fit the depth.
                row[bit / 8] = char(row[bit / 8] | s << (8 - image.bit_depth - bit % 8));
            }
        }
    }
    return rows;
}

std::uint32_t crc32(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        // Subtracting the low bit from 0 gives a mask of all ones or all zeros, so the polynomial
        // is applied only when that bit is set.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

std::string big_endian(std::uint32_t v) {
    return {char(v >> 24), char(v >> 16 & 255), char(v >> 8 & 255), char(v & 255)};
}

} // namespace

std::string encode_png(const png_image& image) {
    context encoder(spng_ctx_new(SPNG_CTX_ENCODER));
    check(spng_set_option(encoder.get(), SPNG_ENCODE_TO_BUFFER, 1), "to buffer");
    spng_ihdr ihdr{};
    ihdr.width = std::uint32_t(image.width);
    ihdr.height = std::uint32_t(image.height);
    ihdr.bit_depth = std::uint8_t(image.bit_depth);
    ihdr.color_type = std::uint8_t(image.colour_type);
    ihdr.interlace_method = image.interlaced ? 1 : 0;
    check(spng_set_ihdr(encoder.get(), &ihdr), "IHDR");
    if (!image.palette.empty()) {
        spng_plte plte{};
        plte.n_entries = std::uint32_t(image.palette.size());
        for (std::size_t i = 0; i < image.palette.size(); ++i)
            plte.entries[i] = {image.palette[i][0], image.palette[i][1], image.palette[i][2], 255};
        check(spng_set_plte(encoder.get(), &plte), "PLTE");
    }
    if (!image.palette_alpha.empty() || image.transparent) {
        spng_trns trns{};
        if (image.transparent) {
            // The first value serves as grey or as red, whichever the colour type calls for.
            trns.gray = (*image.transparent)[0];
            trns.red = (*image.transparent)[0];
            trns.green = (*image.transparent)[1];
            trns.blue = (*image.transparent)[2];
        }
        trns.n_type3_entries = std::uint32_t(image.palette_alpha.size());
        for (std::size_t i = 0; i < image.palette_alpha.size(); ++i)
            trns.type3_alpha[i] = image.palette_alpha[i];
        check(spng_set_trns(encoder.get(), &trns), "tRNS");
    }
    std::string rows = packed_rows(image);
    check(spng_encode_image(encoder.get(), rows.data(), rows.size(), SPNG_FMT_PNG,
                            SPNG_ENCODE_FINALIZE),
          "encoding");
    std::size_t size = 0;
    int status = 0;
    // The caller owns this buffer; freeing the context does not release it, so it is copied and
    // then freed here.
    void* buffer = spng_get_png_buffer(encoder.get(), &size, &status);
    check(status, "buffer");
    std::string file(static_cast<const char*>(buffer), size);
    std::free(buffer);
    return file;
}

std::string encode_png(const test_image& image) {
    // Samples are copied unscaled, and the file does not record a maxval such as 1000.
    png_image png{image.width, image.height, 2, image.maxval > 255 ? 16 : 8, false, {}, {}, {}, {}};
    for (const pixel& p : image.pixels)
        png.samples.insert(png.samples.end(),
                           {std::uint16_t(p.r), std::uint16_t(p.g), std::uint16_t(p.b)});
    return encode_png(png);
}

// The CRC covers the type and the data but not the length, so an empty chunk is 12 bytes.
std::string png_chunk(std::string_view type, std::string_view data) {
    const std::string typed = std::string(type) + std::string(data);
    return big_endian(std::uint32_t(data.size())) + typed + big_endian(crc32(typed));
}

std::vector<std::string> png_chunks(const std::string& file) {
    std::vector<std::string> chunks;
    // 12 bytes are the length, type and CRC; a shorter tail is ignored, and substr clips a chunk
    // whose length runs past the end.
    for (std::size_t at = png_signature.size(); at + 12 <= file.size();) {
        const auto* b = reinterpret_cast<const unsigned char*>(file.data() + at);
        const std::size_t length = std::size_t(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3];
        chunks.push_back(file.substr(at, length + 12));
        at += length + 12;
    }
    return chunks;
}

png_decoded decode_png(const std::string& file) {
    context decoder(spng_ctx_new(0));
    check(spng_set_png_buffer(decoder.get(), file.data(), file.size()), "buffer");
    spng_ihdr ihdr{};
    check(spng_get_ihdr(decoder.get(), &ihdr), "IHDR");
    png_decoded decoded;
    decoded.colour_type = ihdr.color_type;
    decoded.bit_depth = ihdr.bit_depth;
    spng_plte plte{};
    // A file without a palette gives a nonzero status here, which is no error.
    if (spng_get_plte(decoder.get(), &plte) == 0) decoded.palette_size = plte.n_entries;
    const bool sixteen = ihdr.bit_depth == 16;
    const spng_format format = sixteen ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
    std::size_t size = 0;
    check(spng_decoded_image_size(decoder.get(), format, &size), "size");
    std::vector<unsigned char> rgba(size);
    check(spng_decode_image(decoder.get(), rgba.data(), size, format, 0), "decoding");
    test_image& image = decoded.image;
    image.width = int(ihdr.width);
    image.height = int(ihdr.height);
    image.maxval = sixteen ? 65535 : ihdr.bit_depth == 1 && ihdr.color_type == 0 ? 1 : 255;
    // libspng expands 1-bit grey to 0 or 255, so dividing by 255 restores 0 or 1; other 8-bit
    // output is kept as it is.
    const pixval unit = image.maxval == 1 ? 255 : 1;
    // Four samples are stepped over per pixel, and the fourth, alpha, is dropped.
    for (std::size_t i = 0; i < std::size_t(image.width) * image.height; ++i) {
        if (sixteen) {
            const auto* s = reinterpret_cast<const std::uint16_t*>(rgba.data()) + 4 * i;
            image.pixels.push_back({s[0], s[1], s[2]});
        } else {
            const unsigned char* s = rgba.data() + 4 * i;
            image.pixels.push_back({s[0] / unit, s[1] / unit, s[2] / unit});
        }
    }
    return decoded;
}
