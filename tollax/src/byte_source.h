// SPDX-License-Identifier: MIT
// The bytes of the input, from a stream or from memory, with the offset of each byte for
// messages.
//
// A stream's bytes come from its descriptor by read(2), which returns what is there: a reader
// asks for more only when the image needs more, so that an image complete in a pipe that stays
// open is read without waiting for the pipe to close. A stream without a descriptor (a memory
// stream) is read through stdio. The stream must not have been read through stdio before,
// except a seekable file, whose descriptor is set to the stream's position.
//
// A reading reads ahead of its image; give_back_unread() leaves the stream just after the
// image for the next reading: a seekable file is sought back, and the bytes read ahead from a
// pipe or a terminal are kept with the stream (streams.cpp), where the next reading finds them.
//
// Bytes in memory are read where they are, without a copy. They are shown to the reader a
// window of buffer_size bytes at a time, as a stream's are, so that both take the same paths.
#ifndef TOLLAX_BYTE_SOURCE_H
#define TOLLAX_BYTE_SOURCE_H

#include "internal.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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
        : file_(file), descriptor_(fileno(file)),
          buffer_(new unsigned char[buffer_size], buffer_deleter{true}), start_(ftello(file)) {
        if (start_ < 0) {
            end_ = take_read_ahead(file, buffer_.get());
        } else if (descriptor_ >= 0) {
            // Drops what stdio buffered, so that the stream's position is the descriptor's.
            std::fflush(file);
            lseek(descriptor_, start_, SEEK_SET);
        }
    }

    // The bytes from begin to end, which stay there while they are read. They are never
    // written: only a stream's own buffer is.
    byte_source(const unsigned char* begin, const unsigned char* end)
        : buffer_(const_cast<unsigned char*>(begin), buffer_deleter{false}),
          memory_size_(std::size_t(end - begin)) {}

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
    // first; returns how many are available, which may be more.
    std::size_t fill(std::size_t want) {
        if (end_ - pos_ >= want) return end_ - pos_;
        if (in_memory()) {
            end_ = std::min(memory_size_, pos_ + buffer_size);
            return end_ - pos_;
        }
        std::memmove(buffer_.get(), buffer_.get() + pos_, end_ - pos_);
        base_ += pos_;
        end_ -= pos_;
        pos_ = 0;
        while (end_ < want && !at_end_) {
            std::size_t got = read_some(buffer_.get() + end_, buffer_size - end_);
            at_end_ = got == 0;
            end_ += got;
        }
        return end_ - pos_;
    }

    // The bytes buffered, at least one unless the input has ended.
    std::size_t available() { return pos_ < end_ ? end_ - pos_ : fill(1); }

    // How many bytes a regular file or the memory still holds after offset(); 0 when that is
    // not known (a pipe, a terminal).
    std::uint64_t bytes_left() const {
        if (in_memory()) return memory_size_ - pos_;
        struct stat status {};
        if (start_ < 0 || fstat(descriptor_, &status) != 0 || !S_ISREG(status.st_mode)) return 0;
        const std::uint64_t at = std::uint64_t(start_) + offset();
        return std::uint64_t(status.st_size) > at ? std::uint64_t(status.st_size) - at : 0;
    }

    const unsigned char* data() const { return buffer_.get() + pos_; }
    void skip(std::size_t n) { pos_ += n; }

    // All the bytes left, which are then used up: bytes in memory where they are, a stream's
    // read to its end into `store`, which a regular file's size makes room for at once.
    std::span<const unsigned char> take_rest(std::vector<unsigned char>& store) {
        if (in_memory()) {
            const std::span<const unsigned char> rest(data(), memory_size_ - pos_);
            pos_ = end_ = memory_size_;
            return rest;
        }
        // One more buffer's worth, so that the read that finds the end finds room.
        store.reserve(
            std::size_t(std::min<std::uint64_t>(bytes_left(), store.max_size() - buffer_size)) +
            buffer_size);
        store.assign(buffer_.get() + pos_, buffer_.get() + end_);
        for (std::size_t got = 1; got > 0;) {
            const std::size_t kept = store.size();
            store.resize(kept + buffer_size);
            got = at_end_ ? 0 : read_some(store.data() + kept, buffer_size);
            store.resize(kept + got);
        }
        base_ += pos_ + store.size();
        pos_ = end_ = 0;
        at_end_ = true;
        return store;
    }

    // Leaves the input just after the bytes read: after the image, once it is read.
    void give_back_unread() {
        if (in_memory()) return;
        if (start_ < 0) {
            keep_read_ahead(file_, data(), end_ - pos_);
        } else if (descriptor_ >= 0) {
            lseek(descriptor_, start_ + off_t(offset()), SEEK_SET);
        } else {
            fseeko(file_, start_ + off_t(offset()), SEEK_SET);
        }
    }

  private:
    bool in_memory() const { return !buffer_.get_deleter().owned; }

    // Up to n bytes, as many as the input has at hand, waiting only for the first; 0 at its
    // end.
    std::size_t read_some(unsigned char* to, std::size_t n) {
        if (descriptor_ < 0) {
            std::size_t got = std::fread(to, 1, n, file_);
            if (got == 0 && std::ferror(file_)) cannot_read();
            return got;
        }
        for (;;) {
            ssize_t got = read(descriptor_, to, n);
            if (got >= 0) return std::size_t(got);
            if (errno != EINTR) cannot_read();
        }
    }

    [[noreturn]] static void cannot_read() {
        throw refused(std::string("cannot read: ") + std::strerror(errno));
    }

    struct buffer_deleter {
        bool owned; // false for bytes in memory, which are the caller's
        void operator()(unsigned char* bytes) const {
            if (owned) delete[] bytes;
        }
    };

    std::FILE* file_ = nullptr; // none for bytes in memory
    int descriptor_ = -1;       // -1 for a memory stream and bytes in memory
    // A stream's bytes, read into a buffer of buffer_size; or the bytes in memory. (One
    // pointer for both, rather than a second one: the decoders' loops keep fewer values at
    // hand, and run as fast as before there was memory to read.)
    std::unique_ptr<unsigned char[], buffer_deleter> buffer_;
    std::size_t pos_ = 0;    // next byte in buffer_
    std::size_t end_ = 0;    // end of the bytes at hand in buffer_
    std::uint64_t base_ = 0; // input offset of buffer_[0]
    off_t start_ = -1;       // the stream's file position before the first byte; -1 unseekable
    bool at_end_ = false;
    std::size_t memory_size_ = 0; // of the bytes in memory
};

} // namespace tollax

#endif
