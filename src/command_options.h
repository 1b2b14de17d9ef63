// SPDX-License-Identifier: MIT
// The options a converter of this project takes, wherever they stand on its command line, as
// getopt_long reads them: -o FILE (-oFILE, --output=FILE, --output FILE), -q (--quiet), -h
// (--help), --version, short options together (-qo FILE), long ones by any unambiguous start
// of their names, and "--", after which every argument is a file name. "-" alone is a file
// name (standard input). A program may take long options of its own as well.
#ifndef ILEAFCONV_COMMAND_OPTIONS_H
#define ILEAFCONV_COMMAND_OPTIONS_H

#include <span>

// The file that -o names, or nullptr: the output goes to standard output.
extern const char* output_file_name;
// Whether -q was given: no progress line.
extern bool quiet;

// An option of one program alone, beside the shared ones: "--name VALUE" or "--name=VALUE"
// when `expected` says what value it takes ("a colour #rrggbb"), else the flag "--name".
// take gets the value (nullptr for a flag) and returns false when it is not valid.
struct program_option {
    const char* name;
    const char* expected;
    bool (*take)(const char* value);
};

// Takes the options out of the command line, lowering *argcP and closing up argv, so that
// only the file names remain. --help writes help_text to standard output and --version
// "<program> <version>" and the licence; both then exit with status 0. An unknown option, -o
// without a file name, a value given to an option that takes none, or an option of the
// program's own without a valid value, is a usage error: a line naming it (and what was
// expected), then pm_usage(synopsis).
void take_command_options(int* argcP, char* argv[], const char* program, const char* synopsis,
                          const char* help_text, std::span<const program_option> own = {});

#endif
