// SPDX-License-Identifier: MIT
// libFuzzer target: arbitrary bytes through the library's raster reading, in both of its
// ways: a raster_reader on a stream, and a raster_decoder given the bytes in pieces, as a
// download delivers them (pieces of 1 to 64 bytes, the size taken from the input's length).
//
// A malformed raster must end in input_error with a one-line message that names a byte
// offset (or the size beyond the limit, which names none), or std::bad_alloc. Beyond the
// sanitizers' own findings, the target aborts when the two ways disagree (one fails where the
// other does not, or with another message, or gives other rows), when a PBM row has bits set
// beyond the width, or when an 8-bit row's colours are not its indices' palette colours.
#include "fuzz_checks.h"

#include <tollax/tollax.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

using fuzz_checks::is_one_printable_line;
using fuzz_checks::open_bytes;
using fuzz_checks::require;

// An image as large as the format allows, 12 bytes a pixel, within the fuzzer's memory.
const tollax::size_limit limit{.max_memory = std::uint64_t{1} << 30};

// What decoding gave: every row, or the message that ended it.
struct outcome {
    std::string rows;
    std::string error;
};

// Appends the decoder's current row as ileaf2pnm writes it, checking its other forms.
void append_row(const tollax::raster_decoder& decoder, std::string& rows) {
    const tollax::raster_header& header = decoder.header();
    const auto width = std::size_t(header.width);
    // Exactly the row's size: AddressSanitizer catches a write beyond it.
    if (header.bits_per_pixel == 1) {
        std::vector<unsigned char> bits((width + 7) / 8);
        decoder.bit_row(bits.data());
        if (width % 8 != 0)
            require((bits.back() & (0xFF >> width % 8)) == 0,
                    "a PBM row has bits beyond the width");
        rows.append(bits.begin(), bits.end());
        return;
    }
    std::vector<unsigned char> rgb(3 * width);
    decoder.rgb_row(rgb.data());
    if (header.bits_per_pixel == 8) {
        std::vector<unsigned char> indices(width);
        decoder.index_row(indices.data());
        for (std::size_t x = 0; x < width; ++x) {
            require(indices[x] < header.colour_count, "a colour index beyond the count");
            const auto colour = decoder.palette_colour(indices[x]);
            require(std::memcmp(colour.data(), &rgb[3 * x], 3) == 0,
                    "an 8-bit row's colour is not its index's");
        }
    }
    rows.append(rgb.begin(), rgb.end());
}

void check_message(const tollax::input_error& e) {
    require(is_one_printable_line(e.what()), "message is not one printable line");
    require(!e.offset() || std::strstr(e.what(), " at byte offset ") != nullptr,
            "message names no byte offset");
}

outcome read_stream(const std::uint8_t* data, std::size_t size) {
    std::FILE* input = open_bytes(data, size);
    require(input != nullptr, "cannot open the input bytes as a stream");
    outcome result;
    try {
        tollax::raster_reader reader(input, limit);
        for (int y = 0; y < reader.decoder().header().height; ++y) {
            reader.read_row();
            append_row(reader.decoder(), result.rows);
        }
    } catch (const tollax::input_error& e) {
        check_message(e);
        result.error = e.what();
    }
    std::fclose(input);
    return result;
}

outcome feed_in_pieces(const std::uint8_t* data, std::size_t size) {
    const std::size_t piece_size = 1 + size % 64;
    outcome result;
    try {
        tollax::raster_decoder decoder(limit);
        std::vector<unsigned char> buffered;
        auto done = [&] {
            return decoder.header_taken() && decoder.rows_taken() == decoder.header().height;
        };
        auto take_steps = [&] {
            while (!done() && buffered.size() >= decoder.next_size()) {
                const std::size_t step = decoder.next_size();
                const bool row = decoder.header_taken();
                decoder.take(buffered.data());
                buffered.erase(buffered.begin(), buffered.begin() + std::ptrdiff_t(step));
                if (row) append_row(decoder, result.rows);
            }
        };
        for (std::size_t at = 0; at < size; at += piece_size) {
            buffered.insert(buffered.end(), data + at, data + std::min(size, at + piece_size));
            take_steps();
        }
        take_steps();
        if (!done()) decoder.fail_short(buffered.data(), buffered.size());
    } catch (const tollax::input_error& e) {
        check_message(e);
        result.error = e.what();
    }
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const outcome streamed = read_stream(data, size);
        const outcome fed = feed_in_pieces(data, size);
        require(streamed.error == fed.error, "the decoder fed in pieces gives another outcome");
        require(!streamed.error.empty() || streamed.rows == fed.rows,
                "the decoder fed in pieces gives other rows");
    } catch (const std::bad_alloc&) {
        // Reported by the program as a message; not a finding.
    }
    return 0;
}
