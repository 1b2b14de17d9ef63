// SPDX-License-Identifier: MIT
// ileaf2pnm: reads one Interleaf raster and writes it as a PNM image on standard output: a
// raw PBM at 1 bit per pixel, a raw PPM of maxval 255 at 8 and 24 bits per pixel.
//
// The header and the palette are checked before anything is written. A raster in a regular
// file is then checked whole (its length, and at 8 bits per pixel every colour index), so
// that a malformed file leaves nothing on standard output. A pipe cannot be read twice and
// memory stays bounded by a row, so a raster from a pipe is decoded as it arrives: when it
// turns out truncated or malformed, standard output already holds the rows before the fault,
// and the message says that the image there is incomplete; the exit status is 1 as always.
#include "raster_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const char* const program_name = "ileaf2pnm";
constexpr std::size_t output_block_size = 1 << 20;
const char* const synopsis = "[leaffile]";
const char* const description =
    "Converts an Interleaf raster, read from the named file or from standard input when the\n"
    "file is missing or \"-\", into a PNM image on standard output: a raw PBM (P4) for a\n"
    "raster of 1 bit per pixel, a raw PPM (P6, maxval 255) for one of 8 or 24 bits.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "      --         end of options; a later argument starting with '-' is a file name\n";

[[noreturn]] void usage_error() {
    std::fprintf(stderr, "usage: %s %s\n", program_name, synopsis);
    std::exit(2);
}

[[noreturn]] void fail(const char* subject, const char* message) {
    std::fprintf(stderr, "%s: %s: %s\n", program_name, subject, message);
    std::exit(1);
}

[[noreturn]] void print_and_exit(const char* text) {
    std::fputs(text, stdout);
    std::exit(std::fflush(stdout) == 0 ? 0 : 1);
}

// The command line: the options and at most one file name. Returns the file name, or
// nullptr for standard input (no name, or "-").
const char* input_from_arguments(int argc, char* argv[]) {
    const char* input = nullptr;
    int names = 0;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (options_ended || arg[0] != '-' || std::strcmp(arg, "-") == 0) {
            input = std::strcmp(arg, "-") == 0 ? nullptr : arg;
            ++names;
        } else if (std::strcmp(arg, "--") == 0) {
            options_ended = true;
        } else if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
            std::printf("usage: %s %s\n", program_name, synopsis);
            print_and_exit(description);
        } else if (std::strcmp(arg, "--version") == 0) {
            print_and_exit("ileaf2pnm " ILEAFCONV_VERSION "\n");
        } else {
            std::fprintf(stderr, "%s: unknown option '%s'\n", program_name, arg);
            usage_error();
        }
    }
    if (names > 1) usage_error();
    return input;
}

bool is_regular_file(std::FILE* file) {
    struct stat status {};
    return fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
}

[[noreturn]] void fail_writing() {
    char message[256];
    std::snprintf(message, sizeof message, "cannot write the image: %s", std::strerror(errno));
    fail("standard output", message);
}

void put_bytes(const std::vector<unsigned char>& bytes, std::size_t size) {
    // An image of width 0 has an empty block, whose data() may be null, which fwrite refuses.
    if (size != 0 && std::fwrite(bytes.data(), 1, size, stdout) != size) fail_writing();
}

} // namespace

int main(int argc, char* argv[]) {
    const char* file_name = input_from_arguments(argc, argv);
    const char* input_name = file_name != nullptr ? file_name : "standard input";
    std::FILE* input = stdin;
    if (file_name != nullptr) {
        input = std::fopen(file_name, "rb");
        if (input == nullptr) {
            char message[256];
            std::snprintf(message, sizeof message, "cannot open: %s", std::strerror(errno));
            fail(input_name, message);
        }
    }

    // Rows are decoded into a block of about a megabyte (at least one row), which goes to
    // standard output whole: a write call a megabyte, and no copy into the stream's buffer.
    std::vector<unsigned char> block;
    std::size_t block_filled = 0;
    bool image_started = false;
    try {
        raster_reader raster(input);
        if (is_regular_file(input)) raster.check_pixel_data();
        if (raster.bits_per_pixel() == 1)
            std::printf("P4\n%d %d\n", raster.width(), raster.height());
        else
            std::printf("P6\n%d %d\n255\n", raster.width(), raster.height());
        image_started = true;
        const std::size_t row_size = raster.pnm_row_size();
        block.resize(
            std::max<std::size_t>(1, output_block_size / std::max<std::size_t>(1, row_size)) *
            row_size);
        for (int y = 0; y < raster.height(); ++y) {
            raster.read_row(block.data() + block_filled);
            block_filled += row_size;
            if (block_filled == block.size()) {
                put_bytes(block, block_filled);
                block_filled = 0;
            }
        }
        put_bytes(block, block_filled);
    } catch (const raster_error& e) {
        std::string message = e.what();
        if (image_started) {
            put_bytes(block, block_filled); // the rows before the fault
            message += "; the image on standard output is incomplete";
        }
        fail(input_name, message.c_str());
    }
    // A full disk or a closed output must not pass for success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) fail_writing();
    return 0;
}
