// SPDX-License-Identifier: MIT
#include "webp_encoding.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <memory>
#include <stdexcept>

namespace {

// The encoders' output, which libwebp allocated, as a string.
std::string take_output(std::uint8_t* output, std::size_t size) {
    // The encoders return a size of 0 when they fail, so this is the one check that every
    // still-image function relies on.
    if (size == 0) {
        throw std::runtime_error("libwebp refuses to encode the image");
    }
    // The bytes are copied before WebPFree releases the buffer; libwebp allocated it, so libwebp's
    // own function has to free it.
    std::string bytes(reinterpret_cast<const char*>(output), size);
    WebPFree(output);
    return bytes;
}

struct anim_encoder_deleter {
    void operator()(WebPAnimEncoder* encoder) const { WebPAnimEncoderDelete(encoder); }
};

// WebPPictureFree releases the sample buffers that a picture holds, not the struct itself, which
// is why a unique_ptr with this deleter may point at a local variable.
struct picture_deleter {
    void operator()(WebPPicture* picture) const { WebPPictureFree(picture); }
};

} // namespace

std::vector<std::uint8_t> rgb_samples(const rgba_image& image) {
    std::vector<std::uint8_t> rgb;
    rgb.reserve(image.rgba.size() / 4 * 3);
    // Each step skips the fourth byte, the alpha: two pixels, 8 bytes, give bytes 0 to 2 and 4 to
    // 6, the 6 bytes reserved above.
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
        rgb.insert(rgb.end(), image.rgba.begin() + std::ptrdiff_t(i),
                   image.rgba.begin() + std::ptrdiff_t(i + 3));
    }
    return rgb;
}

std::string encode_webp_lossless_rgba(const rgba_image& image) {
    std::uint8_t* output = nullptr;
    // The stride is in bytes: rows lie back to back at four samples a pixel, so a width of 10
    // gives 40.
    const std::size_t size = WebPEncodeLosslessRGBA(image.rgba.data(), image.width, image.height,
                                                    image.width * 4, &output);
    return take_output(output, size);
}

std::string encode_webp_lossless_rgb(const rgba_image& image) {
    // The alpha is dropped before encoding, hence the stride of three bytes a pixel below.
    const std::vector<std::uint8_t> rgb = rgb_samples(image);
    std::uint8_t* output = nullptr;
    const std::size_t size =
        WebPEncodeLosslessRGB(rgb.data(), image.width, image.height, image.width * 3, &output);
    return take_output(output, size);
}

std::string encode_webp_lossy_rgb(const rgba_image& image, float quality) {
    const std::vector<std::uint8_t> rgb = rgb_samples(image);
    std::uint8_t* output = nullptr;
    const std::size_t size =
        WebPEncodeRGB(rgb.data(), image.width, image.height, image.width * 3, quality, &output);
    return take_output(output, size);
}

std::string encode_webp_lossy_rgba(const rgba_image& image, float quality) {
    std::uint8_t* output = nullptr;
    const std::size_t size = WebPEncodeRGBA(image.rgba.data(), image.width, image.height,
                                            image.width * 4, quality, &output);
    return take_output(output, size);
}

std::string encode_webp_animation(const std::vector<rgba_image>& canvases) {
    // Checked first, because front() below is undefined on an empty vector.
    if (canvases.empty()) {
        throw std::runtime_error("an animation needs a frame");
    }
    // The first canvas sets the size of the whole animation; libwebp refuses a later frame of
    // another size.
    const int width = canvases.front().width;
    const int height = canvases.front().height;
    WebPAnimEncoderOptions options;
    WebPConfig config;
    // Both calls fill in defaults and fail when the library's ABI does not match the headers.
    if (!WebPAnimEncoderOptionsInit(&options) || !WebPConfigInit(&config)) {
        throw std::runtime_error("libwebp is not the version the tests were built for");
    }
    config.lossless = 1;
    const std::unique_ptr<WebPAnimEncoder, anim_encoder_deleter> encoder(
        WebPAnimEncoderNew(width, height, &options));
    if (!encoder) {
        throw std::runtime_error("libwebp refuses to start an animation");
    }
    int timestamp = 0;
    for (const rgba_image& canvas : canvases) {
        WebPPicture picture;
        if (!WebPPictureInit(&picture)) {
            throw std::runtime_error("libwebp is not the version the tests were built for");
        }
        // Set before the import, which then keeps the samples as ARGB; converting them to YUV
        // would lose colour even with a lossless configuration. The import also allocates from the
        // width and height.
        picture.use_argb = 1;
        picture.width = canvas.width;
        picture.height = canvas.height;
        // Declared after the picture, so its buffers are freed at the end of each pass and also
        // when a throw leaves the loop.
        const std::unique_ptr<WebPPicture, picture_deleter> owned(&picture);
        if (!WebPPictureImportRGBA(&picture, canvas.rgba.data(), canvas.width * 4) ||
            !WebPAnimEncoderAdd(encoder.get(), &picture, timestamp, &config)) {
            throw std::runtime_error(std::string("libwebp refuses a frame: ") +
                                     WebPAnimEncoderGetError(encoder.get()));
        }
        timestamp += 100;
    }
    WebPData assembled;
    WebPDataInit(&assembled);
    // The null frame marks the end and gives the last frame its duration: three canvases start at
    // 0, 100 and 200, and this call passes 300.
    if (!WebPAnimEncoderAdd(encoder.get(), nullptr, timestamp, nullptr) ||
        !WebPAnimEncoderAssemble(encoder.get(), &assembled)) {
        throw std::runtime_error(std::string("libwebp refuses the animation: ") +
                                 WebPAnimEncoderGetError(encoder.get()));
    }
    std::string bytes(reinterpret_cast<const char*>(assembled.bytes), assembled.size);
    WebPDataClear(&assembled);
    return bytes;
}
