// The command line and the program's messages: ppm_init, pm_usage and pm_error.
#include "message_text.h"
#include "tollax/tollax.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string program_name = "ileafconv";
const char* const synopsis = "[ppmfile]";
const char* const description =
    "Converts a PNM image (PPM, PGM, PBM or PAM), read from the named file or from standard\n"
    "input when the file is missing or \"-\", into an Interleaf raster on standard output.\n"
    "An image of at most 2 colours is written at 1 bit per pixel, one of 3 to 256 colours at\n"
    "8 bits per pixel with a palette, and any other at 24 bits per pixel.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "      --         end of options; a later argument starting with '-' is a file name\n";

void print_usage(std::FILE* to, const char* args) {
    std::fprintf(to, "usage: %s %s\n", program_name.c_str(), args);
}

} // namespace

void ppm_init(int* argcP, char* argv[]) {
    if (*argcP > 0 && argv[0] != nullptr && argv[0][0] != '\0') {
        const char* slash = std::strrchr(argv[0], '/');
        program_name = slash != nullptr ? slash + 1 : argv[0];
    }
    int kept = 1;
    bool options_ended = false;
    for (int i = 1; i < *argcP; ++i) {
        const char* arg = argv[i];
        if (options_ended || arg[0] != '-' || std::strcmp(arg, "-") == 0) {
            argv[kept++] = argv[i];
        } else if (std::strcmp(arg, "--") == 0) {
            options_ended = true;
        } else if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
            print_usage(stdout, synopsis);
            std::fputs(description, stdout);
            std::exit(std::fflush(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE);
        } else if (std::strcmp(arg, "--version") == 0) {
            std::printf("%s %s\n", program_name.c_str(), TOLLAX_VERSION);
            std::exit(std::fflush(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE);
        } else {
            std::fprintf(stderr, "%s: unknown option '%s'\n", program_name.c_str(), arg);
            pm_usage(synopsis);
        }
    }
    if (*argcP > 0) {
        argv[kept] = nullptr;
        *argcP = kept;
    }
}

void pm_usage(const char* args) {
    print_usage(stderr, args);
    std::exit(2);
}

void pm_error(const char* subject, const char* format, ...) {
    std::fprintf(stderr, "%s: %s: ", program_name.c_str(), tollax::printable_name(subject).c_str());
    va_list ap;
    va_start(ap, format);
    std::vfprintf(stderr, format, ap);
    va_end(ap);
    std::fputc('\n', stderr);
    std::exit(EXIT_FAILURE);
}
