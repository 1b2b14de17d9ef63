// SPDX-License-Identifier: MIT
// Standard output in blocks, the one way the programs write their images: each piece of the
// output is made in place in a block of memory, which goes to the stream stdout with one call
// whenever the next piece would not fit, and at the end. A write call takes up to a megabyte,
// and the bytes are not copied again into the stream's own buffer. The block is no larger
// than the whole output, so a small image takes only the memory it needs: on this kind of
// machine fresh memory costs about 1.7 ms a megabyte, more than converting a small image.
#ifndef ILEAFCONV_OUTPUT_BLOCK_H
#define ILEAFCONV_OUTPUT_BLOCK_H

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <system_error>

class output_block {
  public:
    static constexpr std::size_t most_bytes = 1 << 20;

    // For an output of output_size bytes in all, put in pieces of at most largest_piece bytes.
    output_block(std::uint64_t output_size, std::size_t largest_piece)
        : size_(std::max(largest_piece,
                         std::size_t(std::min<std::uint64_t>(output_size, most_bytes)))),
          bytes_(std::make_unique_for_overwrite<unsigned char[]>(size_)) {}

    // Has fill(to) make the next piece, `size` bytes at `to`, every one of them; the piece
    // belongs to the output once fill has returned, so a fill that throws adds nothing.
    template <class Fill> void put(std::size_t size, Fill fill) {
        if (size_ - filled_ < size) write_out();
        fill(bytes_.get() + filled_);
        filled_ += size;
    }

    // Writes the pieces put since the last call to stdout. Throws std::system_error, with
    // the error number of the failure, when the stream refuses them.
    void write_out() {
        if (filled_ != 0 && std::fwrite(bytes_.get(), 1, filled_, stdout) != filled_)
            throw std::system_error(errno, std::generic_category());
        filled_ = 0;
    }

  private:
    std::size_t size_;
    std::size_t filled_ = 0;
    std::unique_ptr<unsigned char[]> bytes_;
};

#endif
