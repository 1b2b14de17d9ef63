// SPDX-License-Identifier: MIT
// A format module's decoder called directly, as the library calls it: the suites of the
// modules compile the module's source into the test, so that the decoder is tested before
// and apart from the loading.
#ifndef ILEAFCONV_TESTS_MODULE_DECODING_H
#define ILEAFCONV_TESTS_MODULE_DECODING_H

#include "codec_module.h"
#include "test_image.h"

#include <cstddef>
#include <string>

// A decoder's progress, checked as it is told: each call says more pixels than the last, no
// more than the image has, and every pixel it says is written is (none still has the samples
// `unwritten` that the grid was filled with).
class checked_progress final : public tollax::codec::progress {
  public:
    checked_progress(const pixel* out, std::size_t total, pixval unwritten)
        : out_(out), total_(total), unwritten_(unwritten) {}
    void written(std::size_t pixels) override;

  private:
    const pixel* out_;
    std::size_t total_;
    pixval unwritten_;
    std::size_t told_ = 0;
};

// Progress taken as told, for a grid whose unwritten pixels cannot be told apart.
class unchecked_progress final : public tollax::codec::progress {
  public:
    void written(std::size_t) override {}
};

// The image that the module's decoder makes of the encoded bytes: its header and every pixel,
// composited over the background; a pixel that the decoder leaves unwritten has samples of
// maxval + 1. Its progress is checked. Throws what the decoder throws.
test_image decode_with_module(const std::string& encoded,
                              tollax::codec::background_colour background = {});

// The number of pixels that the header of the encoded bytes claims, without decoding them:
// a test that decodes bytes it has not made checks it first, as the library checks its limits.
// Throws what the decoder throws.
std::size_t claimed_pixels(const std::string& encoded);

// Whether the module refuses the bytes (a corrupt file, say): true when it throws input_error,
// or when their header claims more than 2^20 pixels, which the library's limits are left to
// refuse; when it decodes them instead, a failed expectation unless every pixel is written and
// within the maxval.
bool refused_or_decoded_safely(const std::string& encoded,
                               tollax::codec::background_colour background = {});

#endif
