// SPDX-License-Identifier: MIT
// Where the output goes: standard output, or a named file that appears whole or not at all.
// The writer writes to the stream stdout either way.
#ifndef ILEAFCONV_OUTPUT_FILE_H
#define ILEAFCONV_OUTPUT_FILE_H

// Sends standard output (descriptor 1 and the stream stdout) to a new temporary file in the
// directory of `name`, made with the permissions a new file gets (0666 less the umask). Until
// finish_output has put it in place, the program's exit removes it, and `name` stays as it
// was. An existing `name` must be a regular file. Call before anything is written to stdout
// and before the input is opened, so that the input cannot take a closed descriptor 1.
// A failure is reported as "<program>: <name>: <what is wrong>" with exit status 1.
void open_output_file(const char* name);

// Flushes the output and checks that all of it was written; for a file from
// open_output_file, syncs it to the disk and renames it to its name. A failure is reported
// as above, "standard output" naming standard output, such as
// "cannot write <what>: No space left on device" for `what` "the raster".
void finish_output(const char* what);

// Reports that the output refused `what`, as finish_output does, with the text of the error
// number `error`, and exits with status 1.
[[noreturn]] void fail_writing(const char* what, int error);

#endif
