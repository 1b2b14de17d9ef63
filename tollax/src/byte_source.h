// Buffered bytes from a stream, with the offset of each byte for messages.
#ifndef TOLLAX_BYTE_SOURCE_H
#define TOLLAX_BYTE_SOURCE_H

#include "internal.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>

// The fuzz build shrinks the buffer to a few bytes, so that short inputs cross its end at
// every alignment; it must hold at least one raw pixel (8 bytes).
#ifndef TOLLAX_BUFFER_SIZE
#define TOLLAX_BUFFER_SIZE (std::size_t{1} << 16)
#endif

namespace tollax {

class byte_source {
  public:
    static constexpr std::size_t buffer_size = TOLLAX_BUFFER_SIZE;
    static_assert(buffer_size >= 8);

    // The buffer is left uninitialised: only the bytes read into it are ever touched, so a
    // small image does not pay for clearing the whole of it.
    explicit byte_source(std::FILE* file)
        : file_(file), buffer_(std::make_unique_for_overwrite<unsigned char[]>(buffer_size)),
          start_(std::ftell(file)) {}

    // The next byte, or -1 at the end of the input.
    int peek() {
        if (pos_ == end_ && fill(1) == 0) return -1;
        return buffer_[pos_];
    }
    int get() {
        int c = peek();
        if (c >= 0) ++pos_;
        return c;
    }

    // Offset from the start of the input of the byte that peek() returns.
    std::uint64_t offset() const { return base_ + pos_; }

    // Makes at least `want` bytes (at most buffer_size) available unless the input ends
    // first; returns how many are available.
    std::size_t fill(std::size_t want) {
        if (end_ - pos_ >= want) return end_ - pos_;
        std::memmove(buffer_.get(), buffer_.get() + pos_, end_ - pos_);
        base_ += pos_;
        end_ -= pos_;
        pos_ = 0;
        while (end_ < want && !at_end_) {
            std::size_t got = std::fread(buffer_.get() + end_, 1, buffer_size - end_, file_);
            if (got == 0) {
                if (std::ferror(file_))
                    throw input_error(std::string("cannot read: ") + std::strerror(errno));
                at_end_ = true;
            }
            end_ += got;
        }
        return end_ - pos_;
    }

    // How many bytes a regular file still holds after offset(); 0 when that is not known
    // (a pipe, a terminal).
    std::uint64_t bytes_left() const {
        struct stat status {};
        if (start_ < 0 || fstat(fileno(file_), &status) != 0 || !S_ISREG(status.st_mode)) return 0;
        const std::uint64_t at = std::uint64_t(start_) + offset();
        return std::uint64_t(status.st_size) > at ? std::uint64_t(status.st_size) - at : 0;
    }

    const unsigned char* data() const { return buffer_.get() + pos_; }
    void skip(std::size_t n) { pos_ += n; }

  private:
    std::FILE* file_;
    std::unique_ptr<unsigned char[]> buffer_;
    std::size_t pos_ = 0;    // next byte in buffer_
    std::size_t end_ = 0;    // end of the bytes read into buffer_
    std::uint64_t base_ = 0; // input offset of buffer_[0]
    long start_;             // the stream's file position before the first byte, or -1
    bool at_end_ = false;
};

} // namespace tollax

#endif
