// SPDX-License-Identifier: MIT
// The options a converter of this project takes, wherever they stand on its command line:
// -o FILE (--output=FILE, --output FILE), -q (--quiet), -h (--help), --version, and "--",
// after which every argument is a file name. "-" alone is a file name (standard input).
#ifndef ILEAFCONV_COMMAND_OPTIONS_H
#define ILEAFCONV_COMMAND_OPTIONS_H

// The file that -o names, or nullptr: the output goes to standard output.
extern const char* output_file_name;
// Whether -q was given: no progress line.
extern bool quiet;

// Takes the options out of the command line, lowering *argcP and closing up argv, so that
// only the file names remain. --help writes help_text to standard output and --version
// "<program> <version>" and the licence; both then exit with status 0. An unknown option, or
// -o without a file name, is a usage error: a line naming it, then pm_usage(synopsis).
void take_command_options(int* argcP, char* argv[], const char* program, const char* synopsis,
                          const char* help_text);

#endif
