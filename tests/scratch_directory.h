// A temporary directory for files a test hands to the program; removed with its contents.
#ifndef ILEAFCONV_TESTS_SCRATCH_DIRECTORY_H
#define ILEAFCONV_TESTS_SCRATCH_DIRECTORY_H

#include <filesystem>
#include <string>

class scratch_directory {
  public:
    scratch_directory();
    ~scratch_directory();
    scratch_directory(const scratch_directory&) = delete;
    scratch_directory& operator=(const scratch_directory&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes the bytes to a file of that name in the directory; returns its path.
    std::string file(const std::string& name, const std::string& bytes) const;

  private:
    std::filesystem::path path_;
};

#endif
