// SPDX-License-Identifier: MIT
// The format modules, opened with dlopen the first time an input of their format is read, and
// kept loaded: <directory of libtollax.so>/tollax<major>/<format>.so, in the build tree and
// installed alike.
#ifndef TOLLAX_MODULE_LOADER_H
#define TOLLAX_MODULE_LOADER_H

#include "codec_module.h"
#include "module_format.h"

namespace tollax {

// The format's decoder, from its module; the module is loaded once per process, by the first
// thread that needs it. Throws input_error, one line naming the format and the package that
// brings its module, when the module is missing or cannot be loaded.
codec::open_decoder_function decoder_of(module_format format);

} // namespace tollax

#endif
