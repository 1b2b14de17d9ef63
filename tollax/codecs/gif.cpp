// SPDX-License-Identifier: MIT
// The GIF module: the first image of a GIF (87a or 89a), through giflib, as a browser shows it
// before any animation runs.
//
// The image is the logical screen, grown where the first frame reaches past its right or
// bottom edge to hold the whole frame (a screen of 32 x 32 whose first frame is 16 x 16 at
// 24,24 gives an image of 40 x 40; a screen of zero size, as some encoders write it, gives the
// frame's own size): decoders differ here, and growing loses none of the file's pixels. The
// first frame is drawn at its offset; the rest of the image shows the background colour given,
// as a browser shows a transparent canvas over the page (the screen's own background colour
// index is not used).
//
// Pixels of the frame's transparent index (from the Graphics Control Extension before it) are
// the background colour. The frame's colours come from its own colour table, or else from the
// global one; a frame without either is refused. An index beyond the table's colours is black.
// Only the records up to the end of the first frame are read: an animation's other frames,
// and whatever follows, are never looked at.
//
// An image of more pixels than the file's bytes could fill is refused at its header: a few
// bytes may claim a screen of gigapixels around a frame of one pixel, which nothing bounds but
// the memory the process may take.
#include "codec_module.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace tollax::codec {
namespace {

// The encoded bytes as giflib reads them, through read_bytes.
struct memory_input {
    const unsigned char* data;
    std::size_t size;
    std::size_t position = 0;
    bool ran_out = false; // a read asked for more than was left
};

// giflib's read callback: up to wanted bytes from the input; fewer at its end, which giflib
// takes as a failed read.
int read_bytes(GifFileType* gif, GifByteType* buffer, int wanted) {
    auto& input = *static_cast<memory_input*>(gif->UserData);
    const std::size_t count = std::min(std::size_t(wanted), input.size - input.position);
    std::memcpy(buffer, input.data + input.position, count);
    input.position += count;
    if (count < std::size_t(wanted)) input.ran_out = true;
    return int(count);
}

// A failure of giflib, with its error code, where the input's reading had got to.
[[noreturn]] void fail(int error, const memory_input& input) {
    if (error == D_GIF_ERR_NOT_ENOUGH_MEM) {
        throw std::bad_alloc();
    }
    if (error == D_GIF_ERR_NOT_GIF_FILE) {
        throw decoding_failed("not a GIF image: expected the signature GIF", 0);
    }
    // Whatever giflib makes of it (a missing screen descriptor, a failed read), a record that
    // the input cuts short.
    if (input.ran_out) {
        throw decoding_failed("the GIF data ends early", input.size);
    }
    // giflib says that a read failed where it has read a frame's LZW code size beyond 8,
    // the byte just read: every other read that fails has come to the end of the input.
    if (error == D_GIF_ERR_READ_FAILED && input.position > 0) {
        throw decoding_failed("the LZW code size of the GIF's first image is " +
                                  std::to_string(input.data[input.position - 1]) +
                                  ": expected at most 8",
                              input.position - 1);
    }
    const char* words = GifErrorString(error);
    throw decoding_failed(std::string("bad GIF data (giflib: ") +
                              (words ? words : "unknown error") + ")",
                          input.position);
}

struct gif_closer {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

// Each LZW code takes at least one bit (a code size of 0 starts at codes of one bit) and gives
// at most 4096 pixels, the size of the code table.
constexpr std::uint64_t most_pixels_per_byte = 8 * 4096;

// The frame's rows in the order the file stores them: from the top, or for an interlaced
// frame in four passes, every 8th row from row 0, every 8th from row 4, every 4th from row 2,
// every 2nd from row 1.
std::vector<int> stored_rows(int height, bool interlaced) {
    std::vector<int> rows;
    rows.reserve(std::size_t(height));
    if (!interlaced) {
        for (int y = 0; y < height; ++y) {
            rows.push_back(y);
        }
        return rows;
    }
    const int first[] = {0, 4, 2, 1};
    const int step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        for (int y = first[pass]; y < height; y += step[pass]) {
            rows.push_back(y);
        }
    }
    return rows;
}

class gif_decoder final : public decoder {
  public:
    gif_decoder(const unsigned char* data, std::size_t size) : input_{data, size} {
        int error = 0;
        gif_.reset(DGifOpen(&input_, read_bytes, &error));
        if (!gif_) {
            fail(error, input_);
        }
        read_up_to_first_frame();
        const GifImageDesc& frame = gif_->Image;
        frame_left_ = frame.Left;
        frame_top_ = frame.Top;
        header_.width = std::max(gif_->SWidth, frame.Left + frame.Width);
        header_.height = std::max(gif_->SHeight, frame.Top + frame.Height);
        header_.maxval = 255;
        // The screen descriptor follows the 6 bytes of the signature.
        const bool grown = header_.width > gif_->SWidth || header_.height > gif_->SHeight;
        check_claimed_size(grown ? "screen, grown to hold its first image," : "screen",
                           grown ? frame_descriptor_offset_ : 6);
    }

    image_header header() const override { return header_; }

    // Each row the frame covers is written as its row of the frame arrives, the rows above
    // and below it after the frame's last: a file cut short is refused before the rest of
    // the image is touched. A frame at the top of the image, not interlaced, is written from
    // the first row on, which its progress tells.
    void decode(pixel* out, background_colour background, progress& done) override {
        const pixel backdrop{background_sample(background.r, header_.maxval),
                             background_sample(background.g, header_.maxval),
                             background_sample(background.b, header_.maxval)};
        const std::array<pixel, 256> colours = frame_colours(backdrop);
        const GifImageDesc& frame = gif_->Image;
        const std::size_t width = std::size_t(header_.width);
        const int frame_right = frame_left_ + frame.Width;
        // A frame of no width has no rows to read.
        const int frame_rows = frame.Width > 0 ? frame.Height : 0;
        const bool rows_from_the_top = frame_top_ == 0 && !frame.Interlace;
        std::vector<GifPixelType> line(std::size_t(std::max(frame.Width, 1)));
        for (int frame_y : stored_rows(frame_rows, frame.Interlace)) {
            if (DGifGetLine(gif_.get(), line.data(), frame.Width) != GIF_OK) {
                fail(gif_->Error, input_);
            }
            const int y = frame_top_ + frame_y;
            pixel* row = out + std::size_t(y) * width;
            std::fill(row, row + frame_left_, backdrop);
            for (int x = frame_left_; x < frame_right; ++x) {
                row[x] = colours[line[std::size_t(x - frame_left_)]];
            }
            std::fill(row + frame_right, row + width, backdrop);
            if (rows_from_the_top) {
                done.written((std::size_t(y) + 1) * width);
            }
        }
        std::fill(out, out + std::size_t(frame_top_) * width, backdrop);
        std::fill(out + std::size_t(frame_top_ + frame_rows) * width,
                  out + std::size_t(header_.height) * width, backdrop);
    }

  private:
    // Reads the records before the first image and its descriptor, keeping the transparent
    // index of the last Graphics Control Extension among them.
    void read_up_to_first_frame() {
        for (;;) {
            GifRecordType record = UNDEFINED_RECORD_TYPE;
            if (DGifGetRecordType(gif_.get(), &record) != GIF_OK) {
                fail(gif_->Error, input_);
            }
            if (record == IMAGE_DESC_RECORD_TYPE) {
                // The descriptor's first byte is the separator just read.
                frame_descriptor_offset_ = input_.position - 1;
                if (DGifGetImageDesc(gif_.get()) != GIF_OK) {
                    fail(gif_->Error, input_);
                }
                return;
            }
            if (record == TERMINATE_RECORD_TYPE) {
                throw decoding_failed("the GIF ends without an image: expected an image descriptor",
                                      input_.position - 1);
            }
            read_extension();
        }
    }

    // Refuses an image of more pixels than a file of this size could fill.
    void check_claimed_size(const char* what, std::size_t offset) const {
        const std::uint64_t pixels = std::uint64_t(header_.width) * std::uint64_t(header_.height);
        const std::uint64_t bytes = input_.size;
        if ((pixels + most_pixels_per_byte - 1) / most_pixels_per_byte <= bytes) {
            return;
        }
        throw decoding_failed("the GIF's " + std::string(what) + " of " +
                                  std::to_string(header_.width) + " x " +
                                  std::to_string(header_.height) + " pixels is more than its " +
                                  std::to_string(bytes) + " bytes can fill: expected at most " +
                                  std::to_string(bytes * most_pixels_per_byte) + " pixels",
                              offset);
    }

    void read_extension() {
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif_.get(), &code, &block) != GIF_OK) {
            fail(gif_->Error, input_);
        }
        if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
            GraphicsControlBlock control{};
            if (DGifExtensionToGCB(block[0], block + 1, &control) != GIF_OK) {
                // The block, its size byte first, is the last thing read.
                throw decoding_failed("bad GIF graphic control extension: expected a block of 4 "
                                      "bytes, found one of " +
                                          std::to_string(block[0]),
                                      input_.position - block[0] - 1);
            }
            transparent_index_ = control.TransparentColor;
        }
        while (block != nullptr) {
            if (DGifGetExtensionNext(gif_.get(), &block) != GIF_OK) {
                fail(gif_->Error, input_);
            }
        }
    }

    // The frame's colour for each index: its own table's, or the global one's; black beyond
    // the table; the backdrop for the transparent index.
    std::array<pixel, 256> frame_colours(pixel backdrop) const {
        const ColorMapObject* map = gif_->Image.ColorMap ? gif_->Image.ColorMap : gif_->SColorMap;
        if (map == nullptr) {
            throw decoding_failed("the GIF's first image has no colour table: expected one of "
                                  "its own or a global one");
        }
        std::array<pixel, 256> colours{};
        const int count = std::clamp(map->ColorCount, 0, 256);
        for (int i = 0; i < count; ++i) {
            const GifColorType& c = map->Colors[i];
            colours[std::size_t(i)] = pixel{c.Red, c.Green, c.Blue};
        }
        if (transparent_index_ >= 0 && transparent_index_ < 256) {
            colours[std::size_t(transparent_index_)] = backdrop;
        }
        return colours;
    }

    memory_input input_;
    std::unique_ptr<GifFileType, gif_closer> gif_;
    image_header header_;
    int frame_left_ = 0;
    int frame_top_ = 0;
    std::size_t frame_descriptor_offset_ = 0;
    int transparent_index_ = NO_TRANSPARENT_COLOR;
};

} // namespace
} // namespace tollax::codec

extern "C" tollax::codec::decoder* tollax_open_decoder(const unsigned char* data,
                                                       std::size_t size) {
    return new tollax::codec::gif_decoder(data, size);
}
