// SPDX-License-Identifier: MIT
// Taking the options out of the command line.
#include "command_options.h"

#include <tollax/tollax.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <getopt.h>
#include <string>
#include <vector>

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

// The codes that getopt_long returns for the long options without a short one; a program's
// own options follow from first_own_code on.
enum : int {
    output_code = 256,
    version_code,
    first_own_code,
};

// How the user wrote the option whose code getopt_long returned.
std::string spelling(int code, std::span<const program_option> own) {
    if (code == output_code) return "--output";
    if (code == version_code) return "--version";
    if (code >= first_own_code) return own[std::size_t(code - first_own_code)].name;
    return std::string("-") + char(code);
}

} // namespace

void take_command_options(int* argcP, char* argv[], const char* program, const char* synopsis,
                          const char* help_text, std::span<const program_option> own) {
    std::vector<option> long_options = {{"output", required_argument, nullptr, output_code},
                                        {"quiet", no_argument, nullptr, 'q'},
                                        {"help", no_argument, nullptr, 'h'},
                                        {"version", no_argument, nullptr, version_code}};
    for (std::size_t k = 0; k < own.size(); ++k)
        long_options.push_back({own[k].name + 2,
                                own[k].expected != nullptr ? required_argument : no_argument,
                                nullptr, first_own_code + int(k)});
    long_options.push_back({nullptr, 0, nullptr, 0});

    // "-": every file name comes back in its place (code 1), whatever POSIXLY_CORRECT says, so
    // that options may follow file names; ":": no message of getopt's own, ':' for a missing
    // value.
    const char* const short_options = "-:o:qh";
    std::vector<char*> files;
    opterr = 0;
    optind = 0;
    int code;
    while ((code = getopt_long(*argcP, argv, short_options, long_options.data(), nullptr)) != -1) {
        switch (code) {
        case 1:
            files.push_back(optarg);
            break;
        case 'o':
        case output_code:
            if (optarg[0] == '\0')
                usage_error(program, synopsis, "option", spelling(code, own).c_str(),
                            " needs a file name");
            output_file_name = optarg;
            break;
        case 'q':
            quiet = true;
            break;
        case 'h':
            print_and_exit(help_text);
        case version_code:
            std::printf("%s %s\n", program, ILEAFCONV_VERSION);
            print_and_exit(licence);
        case ':': {
            const bool own_option = optopt >= first_own_code;
            const std::string needs =
                own_option
                    ? std::string(" needs ") + own[std::size_t(optopt - first_own_code)].expected
                    : std::string(" needs a file name");
            usage_error(program, synopsis, "option", spelling(optopt, own).c_str(), needs.c_str());
        }
        case '?': {
            // An unknown long option as it was written; a known one given a value it does not
            // take, by its name (getopt_long returns its code); an unknown short option alone,
            // out of its cluster.
            const auto known = std::find_if(long_options.begin(), long_options.end() - 1,
                                            [](const option& o) { return o.val == optopt; });
            if (optopt == 0) usage_error(program, synopsis, "unknown option", argv[optind - 1], "");
            if (known != long_options.end() - 1)
                usage_error(program, synopsis, "option", (std::string("--") + known->name).c_str(),
                            " takes no value");
            usage_error(program, synopsis, "unknown option",
                        (std::string("-") + char(optopt)).c_str(), "");
        }
        default: {
            const program_option& option = own[std::size_t(code - first_own_code)];
            if (!option.take(optarg))
                usage_error(
                    program, synopsis, "option", option.name,
                    (std::string(" expects ") + option.expected + ", found '" + optarg + "'")
                        .c_str());
        }
        }
    }
    // After "--".
    for (int i = optind; i < *argcP; ++i)
        files.push_back(argv[i]);
    if (*argcP > 0) {
        std::copy(files.begin(), files.end(), argv + 1);
        argv[files.size() + 1] = nullptr;
        *argcP = int(files.size()) + 1;
    }
}
