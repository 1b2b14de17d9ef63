// SPDX-License-Identifier: MIT
// ileafconv: converts one image (PNM, an Interleaf raster, or PNG, JPEG, GIF, TIFF or WebP)
// into an Interleaf raster on standard output.
#include "command_options.h"
#include "output_file.h"
#include "raster.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>

namespace {

// Reads one image into memory as pixels, turns it grey and reduces its colours when asked, counts
// the colours that are left and writes the raster at the depth that count calls for. The option
// functions run while take_command_options reads the command line and leave their results in
// reduction, grey_asked and the library's background, so all options are settled before
// ppm_readppm runs. The pixels stay in image_pixels, which set_colour_table and write_raster are
// not given as an argument. finish_output must come last, once the whole raster is written.
const char* const synopsis = "[ppmfile]";
const char* const help_text =
    "usage: ileafconv [-q] [-o FILE] [--background '#rrggbb'] [--colors N] [--no-dither]\n"
    "                 [--gray] [--] [ppmfile]\n"
    "Converts an image, read from the named file or from standard input when the file is\n"
    "missing or \"-\", into an Interleaf raster on standard output. It reads PNM (PPM, PGM,\n"
    "PBM and PAM), Interleaf rasters, PNG, JPEG, GIF, TIFF and WebP, recognised by their\n"
    "first bytes.\n"
    "An image of at most 2 colours is written at 1 bit per pixel, one of 3 to 256 colours at\n"
    "8 bits per pixel with a palette, and any other at 24 bits per pixel.\n"
    "\n"
    "Options:\n"
    "      --colors=N     reduce an image of more than N colours (2 to 256) to N, so that it\n"
    "                     is written at 8 bits per pixel (1 bit for N = 2); an image of at\n"
    "                     most N colours is written as it is\n"
    "      --no-dither    with --colors, each pixel becomes its nearest colour; by default\n"
    "                     the error is diffused to the pixels around it (Floyd-Steinberg)\n"
    "      --gray         turn the image grey first (299 R + 587 G + 114 B); an image of\n"
    "                     more than 8 bits a sample becomes 8 bits, so that a grey scan is\n"
    "                     written at 8 bits per pixel (--gray --colors 2: black and white)\n"
    "      --background=#rrggbb\n"
    "                     the colour that transparent pixels are laid over (white,\n"
    "                     #ffffff, by default), in hexadecimal red, green and blue\n"
    "  -o, --output=FILE  write the raster to FILE, which appears only once it is complete:\n"
    "                     on a failure an existing FILE stays as it was\n"
    "  -q, --quiet        no progress line on standard error (errors are still reported)\n"
    "  -h, --help         show this help and exit\n"
    "      --version      show the version and the licence and exit\n"
    "      --             end of options; a later argument starting with '-' is a file name\n";

// The value of --background, "#rrggbb", as the background of ppm_readppm; false for any
// other value.
bool take_background(const char* value) {
    // The length is checked first, so that the loop can read value[1] to value[6] without passing
    // the end.
    if (std::strlen(value) != 7 || value[0] != '#') return false;
    int samples[3];
    for (int k = 0; k < 3; ++k) {
        // Two digits and a terminator make a string for strtol: in "#1a2b3c", k = 1 picks value[3]
        // and value[4], "2b", which gives 43.
        const char digits[3] = {value[1 + 2 * k], value[2 + 2 * k], '\0'};
        // strtol alone would also take a sign or stop early, as in "+f" or "4g", so both
        // characters must be digits.
        if (!std::isxdigit(static_cast<unsigned char>(digits[0])) ||
            !std::isxdigit(static_cast<unsigned char>(digits[1])))
            return false;
        samples[k] = int(std::strtol(digits, nullptr, 16));
    }
    // Reached only with three valid samples, so a refused value leaves the background unchanged.
    ppm_setbackground(samples[0], samples[1], samples[2]);
    return true;
}

// What --colors, --no-dither and --gray ask for.
tollax::colour_reduction reduction{.max_colours = 0, .dither = true};
bool grey_asked = false;

// The value of --colors, a decimal number from 2 to 256.
bool take_colours(const char* value) {
    // A leading digit rules out an empty value, a sign and the spaces that strtol skips; three
    // characters at most keep the number below 1000, so it cannot overflow.
    if (!std::isdigit(static_cast<unsigned char>(value[0])) || std::strlen(value) > 3) return false;
    char* end = nullptr;
    const long n = std::strtol(value, &end, 10);
    // *end catches text after the digits, as in "16x". The lower bound also keeps out 0, which
    // main takes to mean that no reduction was asked for.
    if (*end != '\0' || n < 2 || n > 256) return false;
    reduction.max_colours = int(n);
    return true;
}

bool take_no_dither(const char*) {
    // Has no effect without --colors, since main calls reduce_colours only when max_colours is not
    // 0.
    reduction.dither = false;
    return true;
}

bool take_grey(const char*) {
    grey_asked = true;
    return true;
}

// A null second field makes the option a flag, whose function is called with a null value and
// ignores it. The two options with a text there require a value, so their functions can read it
// without a null check.
const program_option own_options[] = {
    {"--background", "a colour '#rrggbb' (such as '#ffffff')", take_background},
    {"--colors", "a number of colours from 2 to 256", take_colours},
    {"--no-dither", nullptr, take_no_dither},
    {"--gray", nullptr, take_grey}};

} // namespace

int main(int argc, char* argv[]) {
    ppm_init(&argc, argv);
    take_command_options(&argc, argv, "ileafconv", synopsis, help_text, own_options);
    // Before the input is opened: see open_output_file.
    if (output_file_name != nullptr) open_output_file(output_file_name);

    std::FILE* input = stdin;
    // argc counts the program's name: 1 means standard input, 2 one named file. With more file
    // names argc stays above this and the usage is shown.
    int expected_argc = 1;
    if (argc > 1) {
        input = pm_openr(argv[1]);
        expected_argc = 2;
    }
    if (argc != expected_argc) pm_usage(synopsis);

    int width = 0;
    int height = 0;
    pixval maxval = 0;
    // The raster's width and height fields are 16 bits wide.
    ppm_setmaxsize(65535, 65535);
    image_pixels = ppm_readppm(input, &width, &height, &maxval);
    pm_close(input);
    try {
        // Grey comes before the reduction, so that with both options the reduced colours are
        // chosen for the grey image. Both steps take the address of maxval, so that the value
        // write_raster gets later fits the changed samples.
        if (grey_asked) tollax::make_grey(image_pixels, width, height, &maxval);
        if (reduction.max_colours != 0)
            tollax::reduce_colours(image_pixels, width, height, &maxval, reduction);
    } catch (const std::bad_alloc&) {
        pm_error("colour reduction", "not enough memory");
    }

    if (!quiet) {
        std::fputs("(Computing colormap...", stderr);
        std::fflush(stderr);
    }
    int colour_count = 0;
    // An 8-bit index can tell 256 colours apart, hence the limit. A null result means that the
    // image has more, and it is written at 24 bits per pixel.
    colorhist_vector colours =
        ppm_computecolorhist(image_pixels, width, height, 256, &colour_count);
    if (!quiet) {
        if (colours != nullptr)
            std::fprintf(stderr, "  Done.  %d colors found.)\n", colour_count);
        else
            std::fprintf(stderr, "  Done.  24-bit true color %d color image.)\n", colour_count);
    }
    // Must come before the histogram is freed, as it takes the colours from it.
    const int bits_per_pixel = set_colour_table(colours, colour_count);
    ppm_freecolorhist(colours);

    try {
        write_raster(width, height, bits_per_pixel, colour_count, maxval);
    } catch (const std::system_error& e) {
        fail_writing("the raster", e.code().value());
    }
    // Bytes still buffered in stdout may fail only now, and a file named by -o gets its name here;
    // without this call the temporary file would be removed at exit.
    finish_output("the raster");
    return 0;
}
