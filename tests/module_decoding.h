// SPDX-License-Identifier: MIT
// A format module's decoder called directly, as the library calls it: the suites of the
// modules compile the module's source into the test, so that the decoder is tested before
// and apart from the loading.
#ifndef ILEAFCONV_TESTS_MODULE_DECODING_H
#define ILEAFCONV_TESTS_MODULE_DECODING_H

#include "codec_module.h"
#include "test_image.h"

#include <string>

// The image that the module's decoder makes of the encoded bytes: its header and every pixel,
// composited over the background. Throws what the decoder throws.
test_image decode_with_module(const std::string& encoded,
                              tollax::codec::background_colour background = {});

#endif
