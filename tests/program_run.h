// Runs the built ileafconv in a child process and collects what it did.
#ifndef ILEAFCONV_TESTS_PROGRAM_RUN_H
#define ILEAFCONV_TESTS_PROGRAM_RUN_H

#include <string>
#include <vector>

struct program_result {
    int exit_status = -1; // 128 + the signal number when a signal ended it
    std::string out;      // standard output (empty when it went to output_path)
    std::string err;      // standard error
};

enum class input_via { file, pipe };

// Runs ileafconv with the arguments (argv[0] is "ileafconv") and the bytes on standard input,
// which is a temporary file or a pipe. Standard output goes to a temporary file that is read
// back, or to output_path when given (such as /dev/full).
program_result run_ileafconv(const std::vector<std::string>& args, const std::string& input = "",
                             const std::string& output_path = "", input_via via = input_via::file);

#endif
