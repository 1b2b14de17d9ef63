// SPDX-License-Identifier: MIT
// ileaf2pnm: reads one Interleaf raster and writes it as a PNM image on standard output, or
// into the file that -o names: a raw PBM at 1 bit per pixel, a raw PPM of maxval 255 at 8
// and 24 bits per pixel. With --png, or to a file named *.png, it writes a PNG image instead
// (png_output.h).
//
// The header and the palette are checked before anything is written. A file named by -o
// appears only once the image is complete. For standard output, a raster in a regular file
// is checked whole first (its length, and at 8 bits per pixel every colour index), so that
// a malformed file leaves nothing there. A pipe cannot be read twice and memory stays
// bounded by a row, so a raster from a pipe is decoded as it arrives: when it turns out
// truncated or malformed, standard output already holds the rows before the fault, and the
// message says that the image there is incomplete; the exit status is 1 as always.
#include "command_options.h"
#include "output_block.h"
#include "output_file.h"
#include "png_output.h"

#include <tollax/tollax.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <system_error>

namespace {

const char* const synopsis = "[leaffile]";
const char* const help_text =
    "usage: ileaf2pnm [-q] [-o FILE] [--png] [--] [leaffile]\n"
    "Converts an Interleaf raster, read from the named file or from standard input when the\n"
    "file is missing or \"-\", into a PNM image on standard output: a raw PBM (P4) for a\n"
    "raster of 1 bit per pixel, a raw PPM (P6, maxval 255) for one of 8 or 24 bits.\n"
    "As a PNG image (with --png, or -o FILE whose name ends in .png): 1-bit grey, a palette\n"
    "of the raster's colours, or 8-bit RGB.\n"
    "\n"
    "Options:\n"
    "  -o, --output=FILE  write the image to FILE, which appears only once it is complete:\n"
    "                     on a failure an existing FILE stays as it was\n"
    "      --png          write a PNG image, whatever the output's name\n"
    "  -q, --quiet        accepted as ileafconv accepts it, though ileaf2pnm writes no\n"
    "                     progress line anyway (errors are still reported)\n"
    "  -h, --help         show this help and exit\n"
    "      --version      show the version and the licence and exit\n"
    "      --             end of options; a later argument starting with '-' is a file name\n";

// Whether --png was given.
bool png_asked = false;

bool take_png(const char*) {
    png_asked = true;
    return true;
}

const program_option own_options[] = {{"--png", nullptr, take_png}};

bool is_regular_file(std::FILE* file) {
    struct stat status {};
    return fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
}

[[noreturn]] void fail_reading(const char* input_name) {
    throw tollax::input_error(std::string("cannot read: ") + std::strerror(errno), input_name,
                              std::nullopt);
}

// Checks that the raster in a regular file holds every row and that every colour index lies
// below the colour count, then returns to its start. Throws the input_error that decoding
// the raster would throw.
void check_pixel_data(std::FILE* input, const char* input_name) {
    const off_t start = ftello(input);
    if (start < 0) fail_reading(input_name);
    {
        // Memory stays bounded by a row: no image is kept.
        tollax::raster_reader raster(input, {}, 0, input_name);
        const tollax::raster_header& header = raster.decoder().header();
        // The indices must be read to be checked; a short file must be read as far as it goes
        // for the message.
        bool read_the_rows = header.bits_per_pixel == 8 && header.colour_count < 256;
        if (!read_the_rows) {
            const off_t first_row_at = ftello(input);
            if (first_row_at < 0 || fseeko(input, 0, SEEK_END) != 0) fail_reading(input_name);
            const off_t end = ftello(input);
            if (end < 0 || fseeko(input, first_row_at, SEEK_SET) != 0) fail_reading(input_name);
            const auto available = std::uint64_t(end - std::min(end, first_row_at));
            read_the_rows = available < std::uint64_t(header.height) * raster.decoder().next_size();
        }
        if (read_the_rows)
            for (int y = 0; y < header.height; ++y)
                raster.read_row();
    }
    if (fseeko(input, start, SEEK_SET) != 0) fail_reading(input_name);
}

// Decodes the raster into the image on standard output. A malformed raster is reported and
// ends the program; throws std::system_error when standard output refuses the image.
void decode(std::FILE* input, const char* input_name, bool png) {
    // From the image's first byte on.
    std::optional<output_block> rows;
    bool png_started = false;
    try {
        // An output file that fails is removed anyway, so only standard output needs the
        // check before the first byte.
        if (output_file_name == nullptr && is_regular_file(input))
            check_pixel_data(input, input_name);
        tollax::raster_reader raster(input, {}, 0, input_name);
        if (png) {
            png_started = true;
            write_png(raster);
            return;
        }
        const tollax::raster_decoder& decoder = raster.decoder();
        const tollax::raster_header& header = decoder.header();
        const bool bilevel = header.bits_per_pixel == 1;
        if (bilevel)
            std::printf("P4\n%d %d\n", header.width, header.height);
        else
            std::printf("P6\n%d %d\n255\n", header.width, header.height);
        const auto width = std::size_t(header.width);
        const std::size_t row_size = bilevel ? (width + 7) / 8 : 3 * width;
        rows.emplace(std::uint64_t(header.height) * row_size, row_size);
        for (int y = 0; y < header.height; ++y)
            rows->put(row_size, [&](unsigned char* row) {
                raster.read_row();
                if (bilevel)
                    decoder.bit_row(row);
                else
                    decoder.rgb_row(row);
            });
        rows->write_out();
    } catch (const tollax::input_error& e) {
        // An output file is left as it was; standard output gets the rows before the fault.
        if ((rows || png_started) && output_file_name == nullptr) {
            if (rows) rows->write_out();
            pm_error(input_name, "%s; the image on standard output is incomplete", e.what());
        }
        pm_error(input_name, "%s", e.what());
    }
}

} // namespace

int main(int argc, char* argv[]) {
    ppm_init(&argc, argv);
    take_command_options(&argc, argv, "ileaf2pnm", synopsis, help_text, own_options);
    // Before the input is opened: see open_output_file.
    if (output_file_name != nullptr) open_output_file(output_file_name);

    if (argc > 2) pm_usage(synopsis);
    std::FILE* input = argc == 2 ? pm_openr(argv[1]) : stdin;
    const char* input_name =
        argc > 1 && std::strcmp(argv[1], "-") != 0 ? argv[1] : "standard input";
    try {
        decode(input, input_name,
               png_asked || (output_file_name != nullptr && names_a_png_file(output_file_name)));
    } catch (const std::system_error& e) {
        fail_writing("the image", e.code().value());
    }
    finish_output("the image");
    return 0;
}
