// SPDX-License-Identifier: MIT
// Text for the one-line messages: input bytes, file names and other text made safe to print,
// and amounts of memory.
#ifndef TOLLAX_MESSAGE_TEXT_H
#define TOLLAX_MESSAGE_TEXT_H

#include <string>
#include <string_view>

namespace tollax {

// One input byte as a message shows it: 'x' when printable ASCII, else "byte 0xNN"; a
// negative c is the end of the input.
std::string describe(int c);

// Text as it is, except bytes other than printable ASCII, which appear as \xNN: the words of
// a decoder library, which may hold anything.
std::string printable(std::string_view text);

// Text from the input in single quotes: bytes other than printable ASCII appear as \xNN, so
// that control bytes cannot break the line or drive a terminal.
std::string quoted(std::string_view text);

// A file name as a message shows it: as it is, printable ASCII and valid UTF-8 included
// ("bild-ä.ppm"), except control bytes (C0, DEL and the C1 controls U+0080 to U+009F) and
// bytes that are not valid UTF-8, which appear as \xNN.
std::string printable_name(std::string_view name);

// An amount of memory in bytes, KiB, MiB, GiB, TiB, PiB or EiB, with one decimal above bytes:
// "48.0 GiB".
std::string amount_of_memory(double bytes);

} // namespace tollax

#endif
