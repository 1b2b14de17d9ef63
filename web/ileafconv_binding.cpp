// SPDX-License-Identifier: MIT
// The WebAssembly module's entry points, which ileafconv.mjs calls: a file's bytes or RGBA
// pixels to the raster that ileafconv writes, and a raster to the RGBA pixels that ileaf2pnm
// gives. Each call leaves its outcome here until the next: the result's bytes (and a decoded
// raster's size and depth), or the one-line message of its failure. Nothing is thrown out of
// the module.
#include <tollax/tollax.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace {

struct outcome {
    std::vector<unsigned char> bytes;
    int width = 0;
    int height = 0;
    int bits_per_pixel = 0;
    std::string message;
};

outcome last;

// ileafconv's options, as ileafconv.mjs has checked them: colours 0 (none asked) or 2 to 256,
// the background 0xrrggbb.
struct conversion {
    std::optional<tollax::colour_reduction> reduction;
    bool grey;
    tollax::background_colour background;
};

conversion conversion_of(int colours, int dither, int grey, std::uint32_t background) {
    conversion how{
        std::nullopt,
        grey != 0,
        {std::uint8_t(background >> 16), std::uint8_t(background >> 8), std::uint8_t(background)}};
    if (colours != 0) how.reduction = tollax::colour_reduction{colours, dither != 0};
    return how;
}

// Collects the raster in last.bytes, which it sizes from the header, the first piece.
tollax::raster_sink raster_collector() {
    last.bytes.clear();
    return [](const unsigned char* bytes, std::size_t size) {
        if (last.bytes.empty() && size == tollax::raster_header_size) {
            const auto field = [&](int at) { return std::size_t(bytes[at] << 8 | bytes[at + 1]); };
            const int bits_per_pixel = int(field(22));
            last.bytes.reserve(tollax::raster_header_size +
                               (bits_per_pixel == 8 ? tollax::raster_palette_size : 0) +
                               field(20) * tollax::raster_row_size(field(18), bits_per_pixel));
        }
        last.bytes.insert(last.bytes.end(), bytes, bytes + size);
    };
}

// The raster of an image read, as ileafconv makes it.
void encode_image(tollax::image& picture, const conversion& how) {
    if (how.grey) tollax::make_grey(picture);
    tollax::encode_raster(picture, raster_collector(), how.reduction);
}

// Runs a call, keeping its failure's message: "not enough memory" after the words of the
// step that ran short, as ileafconv says it.
template <class Call> int outcome_of(const char* short_of_memory, Call call) {
    last = outcome{};
    try {
        call();
        return 0;
    } catch (const std::bad_alloc&) {
        last = outcome{};
        last.message = short_of_memory;
    } catch (const std::exception& e) {
        last = outcome{};
        last.message = e.what();
    }
    return 1;
}

// ileafconv's and ileaf2pnm's limits: the raster's width and height fields are 16 bits wide.
const tollax::size_limit raster_limit{65535, 65535};

} // namespace

extern "C" {

// The bytes of the last call's result, their count; a decoded raster's size and depth.
const unsigned char* ileafconv_result() {
    return last.bytes.data();
}
std::size_t ileafconv_result_size() {
    return last.bytes.size();
}
int ileafconv_result_width() {
    return last.width;
}
int ileafconv_result_height() {
    return last.height;
}
int ileafconv_result_bits_per_pixel() {
    return last.bits_per_pixel;
}
// The last call's failure.
const char* ileafconv_message() {
    return last.message.c_str();
}
// Frees the last call's result.
void ileafconv_release() {
    last = outcome{};
}

// A file that tollax reads itself, the size bytes at bytes, to ileafconv's raster of it.
int ileafconv_convert(const unsigned char* bytes, std::size_t size, int colours, int dither,
                      int grey, std::uint32_t background) {
    const conversion how = conversion_of(colours, dither, grey, background);
    std::optional<tollax::image> picture;
    if (outcome_of("not enough memory to hold the image", [&] {
            std::size_t used = 0;
            picture = tollax::read_next_image(bytes, size, used, raster_limit, how.background);
            // Only white space: the reading that requires an image says so.
            if (!picture) tollax::read_image(bytes, size, raster_limit);
        }) != 0)
        return 1;
    return outcome_of("not enough memory", [&] { encode_image(*picture, how); });
}

// The width x height pixels at rgba, 4 bytes each, to ileafconv's raster of them.
int ileafconv_encode(const unsigned char* rgba, int width, int height, int colours, int dither,
                     int grey, std::uint32_t background) {
    const conversion how = conversion_of(colours, dither, grey, background);
    // A size the raster cannot hold is refused as the encoder refuses it, grey or not.
    if (outcome_of("not enough memory", [&] {
            unsigned char header[tollax::raster_header_size];
            tollax::make_raster_header(width, height, 24, 0, header);
        }) != 0)
        return 1;
    const tollax::pixel_rows rows{.data = rgba,
                                  .width = width,
                                  .height = height,
                                  .stride = std::ptrdiff_t(width) * 4,
                                  .channels = 4,
                                  .bits = 8,
                                  .background = how.background};
    if (!how.grey)
        return outcome_of("not enough memory",
                          [&] { tollax::encode_raster(rows, raster_collector(), how.reduction); });
    // Grey is made of an image: the pixels read as the PAM that holds them, alpha laid over
    // the background as the reading lays it.
    std::optional<tollax::image> picture;
    if (outcome_of("not enough memory to hold the image", [&] {
            const std::string header = "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " +
                                       std::to_string(height) +
                                       "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
            const std::size_t pixel_bytes = std::size_t(width) * std::size_t(height) * 4;
            std::vector<unsigned char> pam(header.begin(), header.end());
            pam.insert(pam.end(), rgba, rgba + pixel_bytes);
            std::size_t used = 0;
            picture =
                tollax::read_next_image(pam.data(), pam.size(), used, raster_limit, how.background);
        }) != 0)
        return 1;
    return outcome_of("not enough memory", [&] { encode_image(*picture, how); });
}

// A raster, the size bytes at bytes, to its pixels as RGBA, alpha 255.
int ileafconv_decode(const unsigned char* bytes, std::size_t size) {
    return outcome_of("not enough memory", [&] {
        tollax::raster_decoder decoder(raster_limit, 4);
        std::size_t at = 0;
        const auto step = [&] {
            const std::size_t wanted = decoder.next_size();
            if (size - at < wanted) decoder.fail_short(bytes + at, size - at);
            decoder.take(bytes + at);
            at += wanted;
        };
        while (!decoder.header_taken())
            step();
        const tollax::raster_header header = decoder.header();
        // Rows that the input does not hold are taken as far as they go, for the message,
        // before memory is taken for the image.
        const std::size_t row_size = decoder.next_size();
        if (row_size != 0 && (size - at) / row_size < std::size_t(header.height))
            for (;;)
                step();
        const auto width = std::size_t(header.width);
        std::vector<unsigned char> rgba(width * std::size_t(header.height) * 4);
        std::vector<unsigned char> rgb(width * 3);
        for (int y = 0; y < header.height; ++y) {
            step();
            decoder.rgb_row(rgb.data());
            unsigned char* out = rgba.data() + std::size_t(y) * width * 4;
            for (std::size_t x = 0; x < width; ++x) {
                out[4 * x] = rgb[3 * x];
                out[4 * x + 1] = rgb[3 * x + 1];
                out[4 * x + 2] = rgb[3 * x + 2];
                out[4 * x + 3] = 255;
            }
        }
        last.bytes = std::move(rgba);
        last.width = header.width;
        last.height = header.height;
        last.bits_per_pixel = header.bits_per_pixel;
    });
}

} // extern "C"
