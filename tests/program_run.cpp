/*
 * Runs ileafconv as a child process and returns its exit status and what it wrote. The input comes
 * from a temporary file or a pipe, and both outputs go to temporary files, so the child cannot
 * block on a full output pipe while the parent is still feeding it. After the fork the child
 * replaces itself with the program; the parent feeds, waits, and only then reads the outputs.
 */
#include "program_run.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::FILE* temporary_file() {
    std::FILE* file = std::tmpfile();
    if (file == nullptr) throw std::runtime_error("cannot make a temporary file");
    return file;
}

std::string contents(std::FILE* file) {
    std::string bytes;
    // The child wrote through the same file offset, which now stands at the end.
    std::rewind(file);
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        bytes.append(chunk, got);
    std::fclose(file);
    return bytes;
}

[[noreturn]] void run_child(const std::vector<std::string>& args, int in, int out, int err) {
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    // An ignored signal stays ignored across execv, so the default is restored here.
    std::signal(SIGPIPE, SIG_DFL);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("ileafconv"));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(ILEAFCONV_PATH, argv.data());
    // Skips the exit handlers and stdio buffers copied from the test process.
    _exit(127);
}

// Writes all the bytes it can; the program may stop reading early, which is no error here.
void feed(int fd, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote <= 0) break;
        done += std::size_t(wrote);
    }
    // Gives the reader its end of input.
    close(fd);
}

} // namespace

program_result run_ileafconv(const std::vector<std::string>& args, const std::string& input,
                             const std::string& output_path, input_via via) {
    int in_fd = -1;
    int feed_fd = -1;
    std::FILE* in = nullptr;
    if (via == input_via::pipe) {
        int ends[2];
        if (pipe(ends) != 0) throw std::runtime_error("cannot make a pipe");
        in_fd = ends[0];
        feed_fd = ends[1];
        // A program that stops reading must not end the test run.
        std::signal(SIGPIPE, SIG_IGN);
    } else {
        in = temporary_file();
        std::fwrite(input.data(), 1, input.size(), in);
        std::rewind(in);
        in_fd = fileno(in);
    }
    std::FILE* out = temporary_file();
    std::FILE* err = temporary_file();
    int out_fd = fileno(out);
    if (!output_path.empty()) {
        // The file must exist already; result.out then stays empty.
        out_fd = open(output_path.c_str(), O_WRONLY);
        if (out_fd < 0) throw std::runtime_error("cannot open " + output_path);
    }

    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("cannot start ileafconv");
    if (child == 0) {
        // With this end open, the child would never see its input end.
        if (feed_fd >= 0) close(feed_fd);
        run_child(args, in_fd, out_fd, fileno(err));
    }
    if (feed_fd >= 0) {
        // Otherwise writing could block forever after the child stops reading.
        close(in_fd);
        feed(feed_fd, input);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (out_fd != fileno(out)) close(out_fd);
    if (in != nullptr) std::fclose(in);

    program_result result;
    // A signal gives 128 plus its number: 134 for signal 6.
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = contents(out);
    result.err = contents(err);
    return result;
}
