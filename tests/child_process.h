// SPDX-License-Identifier: MIT
// Runs a program as a child process for tests that watch it from outside: its exit status,
// what it wrote, how long it took and its peak resident size. A child that outlives its
// time limit is killed, so a hang fails a test instead of blocking it.
#ifndef ILEAFCONV_TESTS_CHILD_PROCESS_H
#define ILEAFCONV_TESTS_CHILD_PROCESS_H

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

namespace child {

// The ileafconv built next to the tests.
const char* program();
// The ileaf2pnm built next to the tests.
const char* decoder_program();

// Where the child's standard streams come from: a descriptor of the parent (duplicated in
// the child) or closed.
struct stream {
    static stream from(int fd) { return stream{fd}; }
    static stream closed() { return stream{-1}; }
    int fd;
};

struct start_options {
    stream in = stream::closed();
    stream out = stream::closed();
    stream err = stream::closed();
    bool ignore_sigpipe = false; // the child starts with SIGPIPE ignored rather than default
    uid_t user = 0;              // when not 0 (and the parent is root): run as this user;
                                 // exit status 126 when that fails, 127 when exec fails
    rlim_t address_space = 0;    // when not 0: the child's RLIMIT_AS, in bytes
};

// Starts argv[0] (searched in PATH) with the arguments argv[1...].
pid_t start(const std::vector<std::string>& argv, const start_options& options);

struct ending {
    int status = 0; // as wait4 reports it
    bool timed_out = false;
    std::chrono::duration<double> elapsed{};
    // ru_maxrss. It counts the memory that the forking process held when it forked, so a
    // test that measures it must not hold large buffers at that moment.
    long max_rss_kib = 0;

    bool exited_with(int code) const;
    bool killed_by(int signal) const;
    std::string describe() const; // for failure messages
};

// Waits for the child, killing it once the limit has passed.
ending wait_for(pid_t pid, std::chrono::duration<double> limit);

struct result : ending {
    std::string out;
    std::string err;
};

struct run_options {
    std::filesystem::path input{}; // standard input from this file; closed when empty
    // Standard input from a pipe that is fed these bytes, in place of `input`. A child that
    // stops reading early is no error.
    std::optional<std::string> piped_input{};
    // Standard output to this file (such as /dev/full); captured when empty.
    std::filesystem::path output{};
    uid_t user = 0;           // as in start_options
    rlim_t address_space = 0; // as in start_options
};

// Runs argv with standard error and, unless it goes to `output`, standard output captured;
// kills it after 30 seconds.
result run(const std::vector<std::string>& argv, const run_options& options = {});

// The whole content of a file.
std::string read_file(const std::filesystem::path& file);

// Whether a program of that name is found in PATH.
bool in_path(const std::string& name);

// A fresh directory, removed with everything in it at the end of the scope.
class temp_dir {
  public:
    temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    ~temp_dir();

    const std::filesystem::path& path() const { return path_; }
    // Writes a file of these bytes in the directory; returns its path.
    std::filesystem::path write(const std::string& name, const std::string& bytes) const;

  private:
    std::filesystem::path path_;
};

} // namespace child

#endif
