// SPDX-License-Identifier: MIT
// bench_measure: runs one command and reports its wall time and peak resident size.
//
//   bench_measure STDOUT-FILE STDERR-FILE PROGRAM [ARGUMENT...]
//
// prints "<seconds> <peak resident bytes> <exit status>" on its own standard output.
//
// The benchmark script does not spawn the measured programs itself: on Linux a child's peak
// resident size starts at its parent's (fork copies the page counts, and exec after vfork
// takes over the parent's high-water mark), so a child of the script would carry the
// script's own megabytes. This small process is a lean parent.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int open_output(const char* name) {
    int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "bench_measure: %s: %s\n", name, std::strerror(errno));
        std::exit(2);
    }
    return fd;
}

double now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 4) {
        std::fputs("usage: bench_measure stdout-file stderr-file program [argument...]\n", stderr);
        return 2;
    }
    int out = open_output(argv[1]);
    int err = open_output(argv[2]);
    double start = now();
    pid_t child = fork();
    if (child < 0) {
        std::perror("bench_measure: fork");
        return 2;
    }
    if (child == 0) {
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        execvp(argv[3], argv + 3);
        std::fprintf(stderr, "bench_measure: %s: %s\n", argv[3], std::strerror(errno));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) < 0) {
        std::perror("bench_measure: wait4");
        return 2;
    }
    double seconds = now() - start;
    int exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::printf("%.6f %ld %d\n", seconds, usage.ru_maxrss * 1024L, exit_status);
    return 0;
}
