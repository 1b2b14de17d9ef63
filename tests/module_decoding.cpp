// SPDX-License-Identifier: MIT
#include "module_decoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

// Runs a decoder directly on bytes in memory and turns broken promises into test failures.
// decode_with_module fills the grid with a sample beyond the maxval, so both the progress check
// during decoding and the later scan in refused_or_decoded_safely can recognise a pixel that was
// not written. Each call of written examines the pixels from told_ up to the new count, stopping
// at total_ so that an excessive count reads nothing outside the grid; told_ never moves back.
void checked_progress::written(std::size_t pixels) {
    EXPECT_GT(pixels, told_) << "progress told again or backwards";
    EXPECT_LE(pixels, total_) << "progress beyond the image";
    for (std::size_t i = told_; i < std::min(pixels, total_); ++i) {
        const pixel& p = out_[i];
        if (p.r == unwritten_ || p.g == unwritten_ || p.b == unwritten_) {
            ADD_FAILURE() << "progress told of " << pixels << " pixels, but pixel " << i
                          << " is not written";
            break;
        }
    }
    told_ = std::max(told_, pixels);
}

test_image decode_with_module(const std::string& encoded,
                              tollax::codec::background_colour background) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(encoded.data());
    std::unique_ptr<tollax::codec::decoder> decoder(tollax_open_decoder(bytes, encoded.size()));
    const tollax::codec::image_header header = decoder->header();
    test_image image{header.width, header.height, header.maxval, {}};
    // A sample beyond the maxval in every pixel that the decoder does not write.
    const pixval unwritten = header.maxval + 1;
    image.pixels.assign(std::size_t(header.width) * std::size_t(header.height),
                        pixel{unwritten, unwritten, unwritten});
    // Keeps a pointer into image.pixels, so the vector must not be resized until decoding ends.
    checked_progress progress(image.pixels.data(), image.pixels.size(), unwritten);
    decoder->decode(image.pixels.data(), background, progress);
    return image;
}

std::size_t claimed_pixels(const std::string& encoded) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(encoded.data());
    std::unique_ptr<tollax::codec::decoder> decoder(tollax_open_decoder(bytes, encoded.size()));
    const tollax::codec::image_header header = decoder->header();
    return std::size_t(header.width) * std::size_t(header.height);
}

bool refused_or_decoded_safely(const std::string& encoded,
                               tollax::codec::background_colour background) {
    try {
        // Tested before a grid is allocated: 1024 x 1024 pixels are still decoded, 1025 x 1024 are
        // not.
        if (claimed_pixels(encoded) > std::size_t(1) << 20) return true;
        const test_image image = decode_with_module(encoded, background);
        for (const pixel& p : image.pixels)
            if (std::max({p.r, p.g, p.b}) > image.maxval) {
                ADD_FAILURE() << "a pixel not written, or beyond the maxval: " << p;
                break;
            }
        // False even when the scan above has just recorded a failure.
        return false;
    } catch (const tollax::input_error&) {
        return true;
    }
}
