// SPDX-License-Identifier: MIT
// Taking the options out of the command line.
#include "command_options.h"

#include <tollax/tollax.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

const char* output_file_name = nullptr;
bool quiet = false;

namespace {

const char* const licence = "Copyright 2026 the ileafconv authors.\n"
                            "License: MIT <https://opensource.org/licenses/MIT>.\n"
                            "This is free software: you are free to change and redistribute it.\n"
                            "There is NO WARRANTY, to the extent permitted by law.\n";

[[noreturn]] void print_and_exit(const char* text) {
    std::fputs(text, stdout);
    std::exit(std::fflush(stdout) == 0 && !std::ferror(stdout) ? EXIT_SUCCESS : EXIT_FAILURE);
}

// "<program>: <before> '<option>'<after>", then the usage.
[[noreturn]] void usage_error(const char* program, const char* synopsis, const char* before,
                              const char* option, const char* after) {
    std::fprintf(stderr, "%s: %s '%s'%s\n", program, before, option, after);
    pm_usage(synopsis);
}

// The program's own option that arg is, with its value after '=' or in the next argument
// (taken from there); false when arg is none of them.
bool take_own_option(std::span<const program_option> own, int* i, int argc, char* argv[],
                     const char* program, const char* synopsis) {
    const char* arg = argv[*i];
    for (const program_option& option : own) {
        const std::size_t length = std::strlen(option.name);
        if (std::strncmp(arg, option.name, length) != 0) continue;
        const char* value = nullptr;
        if (arg[length] == '=' && option.expected != nullptr) {
            value = arg + length + 1;
        } else if (arg[length] != '\0') {
            continue;
        } else if (option.expected != nullptr) {
            if (*i + 1 == argc)
                usage_error(program, synopsis, "option", option.name,
                            (std::string(" needs ") + option.expected).c_str());
            value = argv[++*i];
        }
        if (!option.take(value))
            usage_error(
                program, synopsis, "option", option.name,
                (std::string(" expects ") + option.expected + ", found '" + value + "'").c_str());
        return true;
    }
    return false;
}

} // namespace

void take_command_options(int* argcP, char* argv[], const char* program, const char* synopsis,
                          const char* help_text, std::span<const program_option> own) {
    int kept = 1;
    bool options_ended = false;
    for (int i = 1; i < *argcP; ++i) {
        const char* arg = argv[i];
        if (options_ended || arg[0] != '-' || std::strcmp(arg, "-") == 0) {
            argv[kept++] = argv[i];
        } else if (std::strcmp(arg, "--") == 0) {
            options_ended = true;
        } else if (std::strcmp(arg, "-o") == 0 || std::strcmp(arg, "--output") == 0) {
            if (i + 1 == *argcP || argv[i + 1][0] == '\0')
                usage_error(program, synopsis, "option", arg, " needs a file name");
            output_file_name = argv[++i];
        } else if (std::strncmp(arg, "--output=", 9) == 0) {
            if (arg[9] == '\0') usage_error(program, synopsis, "option", arg, " needs a file name");
            output_file_name = arg + 9;
        } else if (std::strcmp(arg, "-q") == 0 || std::strcmp(arg, "--quiet") == 0) {
            quiet = true;
        } else if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
            print_and_exit(help_text);
        } else if (std::strcmp(arg, "--version") == 0) {
            std::printf("%s %s\n", program, ILEAFCONV_VERSION);
            print_and_exit(licence);
        } else if (!take_own_option(own, &i, *argcP, argv, program, synopsis)) {
            usage_error(program, synopsis, "unknown option", arg, "");
        }
    }
    if (*argcP > 0) {
        argv[kept] = nullptr;
        *argcP = kept;
    }
}
