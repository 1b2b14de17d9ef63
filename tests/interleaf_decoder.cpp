/*
 * Decodes a whole Interleaf raster from memory and throws at the first byte that breaks the
 * format. One cursor walks the string from front to back, so the steps must run in file order:
 * header, palette at 8 bits per pixel, then rows. The header fills in the width, height, depth and
 * colour count that the later steps take their lengths and checks from. Each row appends its
 * pixels to the raster's values.
 */
#include "interleaf_decoder.h"

#include <stdexcept>

namespace {

// Keeps a reference to the string, not a copy, so the string must outlive the reader. The position
// moves only in byte(), after its check for the end of the file.
class reader {
  public:
    explicit reader(const std::string& file) : file_(file) {}

    std::size_t offset() const { return pos_; }

    std::uint8_t byte(const char* what) {
        if (pos_ >= file_.size()) fail(std::string("the file ends where ") + what + " should be");
        return std::uint8_t(file_[pos_++]);
    }
    // The high byte is read in a statement of its own because C++ does not fix the order in which
    // the operands of | are evaluated. Bytes 1 and 44 give 1 << 8 | 44 = 300.
    int big_endian_16(const char* what) {
        int high = byte(what);
        return high << 8 | byte(what);
    }
    void expect(std::uint8_t wanted, const char* what) {
        // Taken before byte() moves on, so that the error names the offset of the wrong byte and
        // not the one after it.
        std::size_t at = pos_;
        std::uint8_t got = byte(what);
        if (got != wanted)
            fail(std::string(what) + ": expected " + std::to_string(wanted) + ", found " +
                     std::to_string(got),
                 at);
    }
    void expect_end() const {
        if (pos_ != file_.size())
            fail(std::to_string(file_.size() - pos_) + " bytes follow the last row");
    }
    [[noreturn]] void fail(const std::string& what) const { fail(what, pos_); }
    [[noreturn]] static void fail(const std::string& what, std::size_t at) {
        throw std::runtime_error("interleaf raster, offset " + std::to_string(at) + ": " + what);
    }

  private:
    const std::string& file_;
    std::size_t pos_ = 0;
};

void read_header(reader& in, interleaf_raster& raster) {
    const std::uint8_t leading[] = {0x89, 'O', 'P', 'S', 0, 4, 0, 75, 0,
                                    75,   1,   2,   3,   4, 0, 0, 0,  0};
    for (std::uint8_t wanted : leading)
        in.expect(wanted, "fixed header byte");
    raster.width = in.big_endian_16("the width");
    raster.height = in.big_endian_16("the height");
    std::size_t depth_at = in.offset();
    raster.bits_per_pixel = in.big_endian_16("the depth");
    if (raster.bits_per_pixel != 1 && raster.bits_per_pixel != 8 && raster.bits_per_pixel != 24)
        reader::fail("depth " + std::to_string(raster.bits_per_pixel) + " is not 1, 8 or 24",
                     depth_at);
    in.expect(0, "byte before the kind code");
    // Depths 8 and 24 share a kind code; only the depth field tells them apart.
    in.expect(raster.bits_per_pixel == 1 ? 0x20 : 0x29, "kind code");
    for (int i = 0; i < 3; ++i)
        in.expect(0, "zero byte after the kind code");
    std::size_t count_at = in.offset();
    raster.colour_count = in.big_endian_16("the colour count");
    if (raster.bits_per_pixel != 8 && raster.colour_count != 0)
        reader::fail("the colour count must be 0 at this depth", count_at);
}

// Each run takes 256 bytes whatever the colour count. With a count of 3, entries 3 to 255 of all
// three runs must be 0.
void read_palette(reader& in, interleaf_raster& raster) {
    for (auto& run : raster.palette) {
        for (int i = 0; i < 256; ++i) {
            std::size_t at = in.offset();
            run[std::size_t(i)] = in.byte("a palette entry");
            if (i >= raster.colour_count && run[std::size_t(i)] != 0)
                reader::fail("a palette entry beyond the colour count is not 0", at);
        }
    }
}

// A row whose natural length is odd is followed by one zero byte.
void read_padding(reader& in, int natural_length) {
    if (natural_length % 2 != 0) in.expect(0, "row padding");
}

void read_bit_row(reader& in, interleaf_raster& raster) {
    const int bytes = (raster.width + 7) / 8;
    for (int i = 0; i < bytes; ++i) {
        std::size_t at = in.offset();
        std::uint8_t bits = in.byte("a row of bits");
        for (int k = 0; k < 8; ++k) {
            // The leftmost pixel is the highest bit. At width 10 the second byte holds pixels 8
            // and 9 in its top two bits, and the other six must be 0.
            const bool set = (bits >> (7 - k) & 1) != 0;
            if (i * 8 + k < raster.width)
                raster.values.push_back(set ? 1 : 0);
            else if (set)
                reader::fail("a bit beyond the width is set", at);
        }
    }
    // Padding goes by bytes here, not pixels: width 17 takes 3 bytes, so a zero byte follows,
    // while width 10 takes 2 and has none.
    read_padding(in, bytes);
}

void read_index_row(reader& in, interleaf_raster& raster) {
    for (int x = 0; x < raster.width; ++x)
        raster.values.push_back(in.byte("a colour index"));
    read_padding(in, raster.width);
}

// A row is stored as three planes, red, green, then blue, each padded on its own. Its slots are
// added as zeros first because the samples are ORed in: 0x12, 0x34 and 0x56 make 0x123456.
void read_plane_rows(reader& in, interleaf_raster& raster) {
    const std::size_t row_start = raster.values.size();
    raster.values.resize(row_start + std::size_t(raster.width), 0);
    for (int shift : {16, 8, 0}) {
        for (int x = 0; x < raster.width; ++x)
            raster.values[row_start + std::size_t(x)] |= std::uint32_t(in.byte("a sample"))
                                                         << shift;
        read_padding(in, raster.width);
    }
}

} // namespace

std::uint32_t interleaf_raster::colour(int x, int y) const {
    const std::uint32_t v = value(x, y);
    // At 1 bit per pixel this returns the bare bit, 0 or 1, not a colour.
    if (bits_per_pixel != 8) return v;
    return std::uint32_t(palette[0][v]) << 16 | std::uint32_t(palette[1][v]) << 8 | palette[2][v];
}

interleaf_raster decode_interleaf(const std::string& file) {
    reader in(file);
    interleaf_raster raster;
    read_header(in, raster);
    if (raster.bits_per_pixel == 8) read_palette(in, raster);
    for (int y = 0; y < raster.height; ++y) {
        if (raster.bits_per_pixel == 1)
            read_bit_row(in, raster);
        else if (raster.bits_per_pixel == 8)
            read_index_row(in, raster);
        else
            read_plane_rows(in, raster);
    }
    in.expect_end();
    return raster;
}
