// SPDX-License-Identifier: MIT
// The formats that tollax reads through format modules (tollax/codecs/codec_module.h), and
// their names.
#ifndef TOLLAX_MODULE_FORMAT_H
#define TOLLAX_MODULE_FORMAT_H

#include <cstddef>

namespace tollax {

enum class module_format { png, jpeg, gif, tiff, webp };

inline constexpr std::size_t module_format_count = 5;

struct module_format_names {
    const char* shown; // in messages: "PNG"
    const char* file;  // of the module: "png", for png.so
};

inline constexpr module_format_names names_of(module_format format) {
    constexpr module_format_names names[module_format_count] = {
        {"PNG", "png"}, {"JPEG", "jpeg"}, {"GIF", "gif"}, {"TIFF", "tiff"}, {"WebP", "webp"}};
    return names[std::size_t(format)];
}

} // namespace tollax

#endif
