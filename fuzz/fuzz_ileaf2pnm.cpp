// SPDX-License-Identifier: MIT
// libFuzzer target: arbitrary bytes through the raster reader, as ileaf2pnm drives it, in
// both of its ways: rows decoded as they come (a pipe), and the whole raster checked first
// (a file).
//
// A malformed raster must end in raster_error with a one-line message that names a byte
// offset, or std::bad_alloc. Beyond the sanitizers' own findings, the target aborts when the
// two ways disagree (one fails where the other does not, or with another message, or gives
// other rows), or when a PBM row has bits set beyond the width.
#include "fuzz_checks.h"
#include "raster_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

using fuzz_checks::is_one_printable_line;
using fuzz_checks::open_bytes;
using fuzz_checks::require;

// What decoding gave: every row, or the message that ended it.
struct outcome {
    std::string rows;
    std::string error;
};

outcome decode(const std::uint8_t* data, std::size_t size, bool check_first) {
    std::FILE* input = open_bytes(data, size);
    require(input != nullptr, "cannot open the input bytes as a stream");
    outcome result;
    try {
        raster_reader reader(input);
        if (check_first) reader.check_pixel_data();
        const std::size_t row_size = reader.pnm_row_size();
        const int width = reader.width();
        // Exactly the row's size: AddressSanitizer catches a write beyond it.
        std::vector<unsigned char> row(row_size);
        for (int y = 0; y < reader.height(); ++y) {
            reader.read_row(row.data());
            if (reader.bits_per_pixel() == 1 && width % 8 != 0)
                require((row[row_size - 1] & (0xFF >> width % 8)) == 0,
                        "a PBM row has bits beyond the width");
            result.rows.append(reinterpret_cast<const char*>(row.data()), row_size);
        }
    } catch (const raster_error& e) {
        require(is_one_printable_line(e.what()), "message is not one printable line");
        require(std::strstr(e.what(), " at byte offset ") != nullptr,
                "message names no byte offset");
        result.error = e.what();
    }
    std::fclose(input);
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const outcome streamed = decode(data, size, false);
        const outcome checked = decode(data, size, true);
        require(streamed.error == checked.error, "checking first gives another outcome");
        require(!streamed.error.empty() || streamed.rows == checked.rows,
                "checking first gives other rows");
    } catch (const std::bad_alloc&) {
        // Reported by the program as a message; not a finding.
    }
    return 0;
}
