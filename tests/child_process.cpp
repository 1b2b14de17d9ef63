// SPDX-License-Identifier: MIT
#include "child_process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <grp.h>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace child {

const char* program() {
    return ILEAFCONV_PROGRAM;
}

const char* decoder_program() {
    return ILEAF2PNM_PROGRAM;
}

namespace {

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// In the child, between fork and exec: only async-signal-safe calls. The child keeps no
// descriptor but its standard streams, so that it is the only writer of a pipe and the
// only holder of its files.
[[noreturn]] void exec_child(char* const argv[], const start_options& options) {
    // Move the chosen descriptors out of the way of 0, 1 and 2 before placing them, so that
    // placing one cannot close another.
    int fds[3] = {options.in.fd, options.out.fd, options.err.fd};
    for (int& fd : fds)
        if (fd >= 0) fd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    for (int target = 0; target < 3; ++target) {
        if (fds[target] >= 0)
            dup2(fds[target], target);
        else
            close(target);
    }
    closefrom(3);
    signal(SIGPIPE, options.ignore_sigpipe ? SIG_IGN : SIG_DFL);
    const rlimit address_space{options.address_space, options.address_space};
    if (options.address_space != 0 && setrlimit(RLIMIT_AS, &address_space) != 0) _exit(126);
    if (options.user != 0 &&
        (setgroups(0, nullptr) != 0 || setgid(options.user) != 0 || setuid(options.user) != 0))
        _exit(126);
    execvp(argv[0], argv);
    _exit(127);
}

std::string read_all(int fd) {
    std::string bytes;
    if (lseek(fd, 0, SEEK_SET) < 0) fail("lseek");
    char chunk[65536];
    for (;;) {
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) fail("read");
        if (got == 0) return bytes;
        bytes.append(chunk, std::size_t(got));
    }
}

// Writes the bytes and closes the descriptor, stopping early where a write fails (the
// reader has gone).
void write_all(int fd, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) break;
        done += std::size_t(wrote);
    }
    close(fd);
}

// An unnamed temporary file, open for reading and writing.
int temp_file() {
    std::FILE* file = std::tmpfile();
    if (file == nullptr) fail("tmpfile");
    int fd = dup(fileno(file));
    std::fclose(file);
    if (fd < 0) fail("dup");
    return fd;
}

} // namespace

pid_t start(const std::vector<std::string>& argv, const start_options& options) {
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) fail("fork");
    if (pid == 0) exec_child(args.data(), options);
    return pid;
}

bool ending::exited_with(int code) const {
    return !timed_out && WIFEXITED(status) && WEXITSTATUS(status) == code;
}

bool ending::killed_by(int signal) const {
    return !timed_out && WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

std::string ending::describe() const {
    std::ostringstream text;
    if (timed_out)
        text << "killed after the time limit";
    else if (WIFEXITED(status))
        text << "exit status " << WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        text << "killed by signal " << WTERMSIG(status) << " (" << strsignal(WTERMSIG(status))
             << ")";
    text << " after " << elapsed.count() << " s, peak RSS " << max_rss_kib << " KiB";
    return text.str();
}

ending wait_for(pid_t pid, std::chrono::duration<double> limit) {
    using clock = std::chrono::steady_clock;
    const auto started = clock::now();
    ending end;
    rusage usage{};
    for (;;) {
        pid_t done = wait4(pid, &end.status, WNOHANG, &usage);
        if (done < 0 && errno != EINTR) fail("wait4");
        if (done == pid) break;
        if (clock::now() - started > limit) {
            kill(pid, SIGKILL);
            while (wait4(pid, &end.status, 0, &usage) < 0 && errno == EINTR) {
            }
            end.timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    end.elapsed = clock::now() - started;
    end.max_rss_kib = usage.ru_maxrss;
    return end;
}

result run(const std::vector<std::string>& argv, const run_options& how) {
    int in = -1;
    int feed = -1;
    if (how.piped_input) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) fail("pipe2");
        in = ends[0];
        feed = ends[1];
        // A child that stops reading must not end the test run: the write fails instead.
        std::signal(SIGPIPE, SIG_IGN);
    } else if (!how.input.empty()) {
        in = open(how.input.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) fail("open " + how.input.string());
    }
    const bool capture_out = how.output.empty();
    int out = capture_out ? temp_file() : open(how.output.c_str(), O_WRONLY | O_CLOEXEC);
    if (out < 0) fail("open " + how.output.string());
    int err = temp_file();
    start_options options;
    options.in = stream::from(in);
    options.out = stream::from(out);
    options.err = stream::from(err);
    options.user = how.user;
    options.address_space = how.address_space;
    pid_t pid = start(argv, options);
    // The child holds its own copy; a pipe's reader must be the child alone.
    if (in >= 0) close(in);
    // Fed from a thread of its own, so that a child that never reads still meets the time
    // limit; once it is gone, the writes fail and the thread ends.
    std::thread feeder;
    if (feed >= 0) feeder = std::thread(write_all, feed, std::cref(*how.piped_input));
    result r;
    static_cast<ending&>(r) = wait_for(pid, std::chrono::seconds(30));
    if (feeder.joinable()) feeder.join();
    if (capture_out) r.out = read_all(out);
    r.err = read_all(err);
    close(out);
    close(err);
    return r;
}

std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool in_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((std::filesystem::path(dir) / name).c_str(), X_OK) == 0)
            return true;
    return false;
}

temp_dir::temp_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ileafconv-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) fail("mkdtemp");
    path_ = pattern;
}

temp_dir::~temp_dir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path temp_dir::write(const std::string& name, const std::string& bytes) const {
    std::filesystem::path file = path_ / name;
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
    return file;
}

} // namespace child
