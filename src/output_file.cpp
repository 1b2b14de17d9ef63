// SPDX-License-Identifier: MIT
// The output file: written under a temporary name, renamed into place when complete.
#include "output_file.h"

#include <tollax/tollax.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file being written, and its temporary name until it is renamed into place.
std::string output_name;
std::string temporary_name;

void remove_temporary_file() {
    if (!temporary_name.empty()) unlink(temporary_name.c_str());
}

// "<directory>/.<name>.<six random letters or digits>", in the same directory as `name` so
// that the rename cannot cross file systems. The name part is cut short enough to leave room
// for the rest within a file name's 255 bytes.
std::string temporary_name_for(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::random_device entropy;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    std::string temporary = name.substr(0, base) + "." + name.substr(base, 240) + ".";
    for (int i = 0; i < 6; ++i)
        temporary += letters[pick(entropy)];
    return temporary;
}

} // namespace

void open_output_file(const char* name) {
    struct stat status {};
    if (stat(name, &status) == 0 && !S_ISREG(status.st_mode))
        pm_error(name, "cannot replace: it is %s",
                 S_ISDIR(status.st_mode) ? "a directory" : "not a regular file");

    int fd = -1;
    std::string temporary;
    // Another process may take a random name first: O_EXCL refuses it, and another is tried.
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = temporary_name_for(name);
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) pm_error(name, "cannot create: %s", std::strerror(errno));
    }
    if (fd < 0) pm_error(name, "cannot create: %s", std::strerror(errno));
    output_name = name;
    temporary_name = temporary;
    std::atexit(remove_temporary_file);

    // With descriptor 1 closed, open may have returned it already.
    if (fd != STDOUT_FILENO) {
        if (dup2(fd, STDOUT_FILENO) < 0) pm_error(name, "cannot create: %s", std::strerror(errno));
        close(fd);
    }
}

void fail_writing(const char* what, int error) {
    pm_error(output_name.empty() ? "standard output" : output_name.c_str(), "cannot write %s: %s",
             what, std::strerror(error));
}

void finish_output(const char* what) {
    // A full disk or a closed output must not pass for success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) fail_writing(what, errno);
    if (temporary_name.empty()) return;
    if (fsync(STDOUT_FILENO) != 0 || std::fclose(stdout) != 0) fail_writing(what, errno);
    if (std::rename(temporary_name.c_str(), output_name.c_str()) != 0)
        pm_error(output_name.c_str(), "cannot put %s in place: %s", what, std::strerror(errno));
    temporary_name.clear();
}
