// SPDX-License-Identifier: MIT
// What the library's sources share beyond its public interface: the name that messages give
// a stream, the bytes read ahead of its next image, and the makings of an input_error, which
// the reading names after its input.
#ifndef TOLLAX_INTERNAL_H
#define TOLLAX_INTERNAL_H

#include "tollax/tollax.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace tollax {

// The name that messages give a stream: the file name given to pm_openr, or "standard input".
std::string stream_name(std::FILE* file);

// The name that messages give the program: the last part of the argv[0] that ppm_init saw,
// or "tollax" before it has.
std::string program_name();

// The bytes that a reading of an unseekable stream read past its image, kept for the stream's
// next reading: keep_read_ahead stores the n bytes at bytes (at most the reading's buffer);
// take_read_ahead moves them to `to` and returns how many they are, 0 when there are none.
void keep_read_ahead(std::FILE* file, const unsigned char* bytes, std::size_t n);
std::size_t take_read_ahead(std::FILE* file, unsigned char* to);

// A fault at a byte offset: "<before> at byte offset <offset><after>".
input_error malformed(std::uint64_t offset, std::string_view before, std::string_view after = {});

// A fault without an offset.
input_error refused(const std::string& what);

} // namespace tollax

#endif
