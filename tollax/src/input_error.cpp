// SPDX-License-Identifier: MIT
// The exception that the reading throws, and its makings.
#include "internal.h"

#include <optional>
#include <string>

// Out of line: the class's type information and virtual table live in the library, so that a
// program catches what the library throws.
tollax::input_error::~input_error() = default;

tollax::input_error tollax::malformed(std::uint64_t offset, std::string_view before,
                                      std::string_view after) {
    std::string what(before);
    what += " at byte offset ";
    what += std::to_string(offset);
    what += after;
    return input_error(what, {}, offset);
}

tollax::input_error tollax::refused(const std::string& what) {
    return input_error(what, {}, std::nullopt);
}
