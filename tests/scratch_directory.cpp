/*
 * Makes a uniquely named directory under the system's temporary path, writes files into it and
 * deletes the tree on destruction, so a returned path is good only while the object lives.
 */
#include "scratch_directory.h"

#include <fstream>
#include <stdexcept>
#include <stdlib.h>

scratch_directory::scratch_directory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ileafconv-test-XXXXXX");
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary directory");
    // mkdtemp has replaced the X's in place by now.
    path_ = pattern;
}

scratch_directory::~scratch_directory() {
    // With an error code, remove_all reports a failed removal there instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string scratch_directory::file(const std::string& name, const std::string& bytes) const {
    const std::filesystem::path file = path_ / name;
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // Flushing here brings out write errors that the stream's destructor would swallow.
    if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
    return file.string();
}
