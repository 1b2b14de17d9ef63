// Reading a PNM image: PBM (P1, P4), PGM (P2, P5), PPM (P3, P6) and PAM (P7).
//
//   P1-P6 header: magic, width, height and (not in a PBM) maxval, as decimal numbers
//                 separated by white space; '#' starts a comment that runs to the line end.
//   raw raster:   after one white-space byte; samples take 1 byte when maxval < 256, else
//                 2 bytes, big-endian; a P4 row is width bits, 1 = black, padded to a byte.
//   plain raster: decimal samples separated by white space; P1 digits may touch.
//   P7 header:    lines "WIDTH n", "HEIGHT n", "DEPTH n", "MAXVAL n", "TUPLTYPE name",
//                 then "ENDHDR" and a newline; the raster is raw, depth samples per pixel.
#include "byte_source.h"
#include "internal.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace tollax {
namespace {

constexpr pixval largest_maxval = 65535;

bool is_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool is_digit(int c) {
    return c >= '0' && c <= '9';
}

constexpr char hex_digits[] = "0123456789abcdef";

std::string describe(int c) {
    if (c < 0) return "the end of the input";
    if (c >= 0x21 && c < 0x7f) return std::string("'") + char(c) + "'";
    return std::string("byte 0x") + hex_digits[c >> 4] + hex_digits[c & 15];
}

// Text from the input, quoted for a one-line message: bytes other than printable ASCII
// appear as \xNN, so that control bytes cannot break the line or drive a terminal.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7f) {
            out += char(c);
        } else {
            out += "\\x";
            out += hex_digits[c >> 4];
            out += hex_digits[c & 15];
        }
    }
    return out + "'";
}

std::string at(std::uint64_t offset) {
    return " at byte offset " + std::to_string(offset);
}

// The decoded pixels, grown as the input delivers them: a header's claim alone allocates
// nothing, unless a regular file's size shows that the pixel data is there (reserve_all).
class pixel_store {
  public:
    explicit pixel_store(std::size_t total) : total_(total) {}
    pixel_store(const pixel_store&) = delete;
    pixel_store& operator=(const pixel_store&) = delete;
    ~pixel_store() { std::free(pixels_); }

    std::size_t size() const { return size_; }

    // Room for n more pixels (size() + n <= total); returns where they go.
    pixel* reserve(std::size_t n) {
        if (size_ + n > capacity_) {
            // Grows by doubling; realloc of a large block remaps pages instead of copying.
            std::size_t wanted = std::max({size_ + n, 2 * capacity_, std::size_t{1} << 12});
            allocate(std::min(total_, wanted));
        }
        return pixels_ + size_;
    }

    // Room for all the pixels at once, for an input that is known to hold them. The block
    // then never moves, and so it can be given 2 MiB pages: each takes one page fault where
    // 4 KiB pages take 512. (A block that realloc moves loses that gain, and more.)
    void reserve_all() {
        allocate(total_);
        const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
        const std::uintptr_t begin = std::uintptr_t(pixels_) & ~(page - 1);
        const std::uintptr_t end = (std::uintptr_t(pixels_ + total_) + page - 1) & ~(page - 1);
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE); // only advice
    }

    void commit(std::size_t n) { size_ += n; }
    void push(pixel p) {
        *reserve(1) = p;
        ++size_;
    }

    pixel_grid release(std::size_t width) {
        pixel_grid grid(pixels_, width);
        pixels_ = nullptr;
        return grid;
    }

  private:
    void allocate(std::size_t capacity) {
        void* grown = std::realloc(pixels_, capacity * sizeof(pixel));
        if (grown == nullptr) throw std::bad_alloc();
        pixels_ = static_cast<pixel*>(grown);
        capacity_ = capacity;
    }

    pixel* pixels_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::size_t total_;
};

struct format {
    int depth = 3;        // samples per pixel in the file
    bool plain = false;   // decimal samples rather than binary ones
    bool bilevel = false; // PBM: one bit per pixel, 1 = black
    pixval maxval = 1;
    int width = 0;
    int height = 0;
};

void skip_space_and_comments(byte_source& in) {
    for (;;) {
        int c = in.peek();
        if (is_space(c)) {
            in.get();
        } else if (c == '#') {
            while (c >= 0 && c != '\n' && c != '\r')
                c = in.get();
        } else {
            return;
        }
    }
}

unsigned long read_header_number(byte_source& in, const std::string& what, unsigned long limit) {
    skip_space_and_comments(in);
    std::uint64_t start = in.offset();
    int c = in.peek();
    if (c < 0) throw input_error("the header ends early" + at(start) + ": expected the " + what);
    if (!is_digit(c))
        throw input_error("expected the " + what + " (a decimal number)" + at(start) + ", found " +
                          describe(c));
    unsigned long value = 0;
    for (; is_digit(c); c = in.peek()) {
        value = value * 10 + unsigned(c - '0');
        if (value > limit)
            throw input_error("the " + what + at(start) + " is too large (at most " +
                              std::to_string(limit) + ")");
        in.get();
    }
    return value;
}

int read_dimension(byte_source& in, const char* what) {
    return int(read_header_number(in, what, INT_MAX));
}

pixval read_maxval(byte_source& in) {
    skip_space_and_comments(in);
    std::uint64_t start = in.offset();
    pixval maxval = pixval(read_header_number(in, "maxval", largest_maxval));
    if (maxval == 0) throw input_error("the maxval" + at(start) + " is 0: expected 1 to 65535");
    return maxval;
}

// The rest of a PAM header line, without surrounding white space (the first 64 bytes).
std::string read_line_value(byte_source& in) {
    while (in.peek() == ' ' || in.peek() == '\t')
        in.get();
    std::string value;
    for (int c = in.peek(); c >= 0 && c != '\n'; c = in.peek()) {
        if (value.size() < 64)
            value += char(in.get());
        else
            in.get();
    }
    while (!value.empty() && is_space(value.back()))
        value.pop_back();
    return value;
}

std::string read_word(byte_source& in) {
    std::string word;
    for (int c = in.peek(); c >= 0 && !is_space(c); c = in.peek()) {
        if (word.size() < 32) word += char(c);
        in.get();
    }
    return word;
}

void read_pam_header(byte_source& in, format& f) {
    bool has_width = false, has_height = false, has_depth = false, has_maxval = false;
    bool has_tupltype = false;
    std::string tupltype;
    // Where the DEPTH, MAXVAL and TUPLTYPE lines start, for the messages about their fit.
    std::uint64_t depth_at = 0, maxval_at = 0, tupltype_at = 0;
    for (;;) {
        skip_space_and_comments(in);
        std::uint64_t start = in.offset();
        std::string field = read_word(in);
        if (field.empty())
            throw input_error("the PAM header ends early" + at(start) + ": expected ENDHDR");
        if (field == "ENDHDR") {
            int c = in.get();
            if (c != '\n')
                throw input_error("expected a newline after ENDHDR" + at(in.offset()) + ", found " +
                                  describe(c));
            break;
        }
        if (field == "WIDTH") {
            f.width = read_dimension(in, "width");
            has_width = true;
        } else if (field == "HEIGHT") {
            f.height = read_dimension(in, "height");
            has_height = true;
        } else if (field == "DEPTH") {
            f.depth = read_dimension(in, "depth");
            has_depth = true;
            depth_at = start;
        } else if (field == "MAXVAL") {
            f.maxval = read_maxval(in);
            has_maxval = true;
            maxval_at = start;
        } else if (field == "TUPLTYPE") {
            tupltype = read_line_value(in);
            has_tupltype = true;
            tupltype_at = start;
        } else {
            throw input_error("unknown PAM header field " + quoted(field) + at(start) +
                              ": expected WIDTH, HEIGHT, DEPTH, MAXVAL, TUPLTYPE or ENDHDR");
        }
    }
    const std::string end = " (the header ends" + at(in.offset()) + ")";
    if (!has_width) throw input_error("the PAM header lacks the WIDTH field" + end);
    if (!has_height) throw input_error("the PAM header lacks the HEIGHT field" + end);
    if (!has_depth) throw input_error("the PAM header lacks the DEPTH field" + end);
    if (!has_maxval) throw input_error("the PAM header lacks the MAXVAL field" + end);
    if (!has_tupltype) throw input_error("the PAM header lacks the TUPLTYPE field" + end);

    std::string base = tupltype;
    bool alpha = base.size() > 6 && base.compare(base.size() - 6, 6, "_ALPHA") == 0;
    if (alpha) base.resize(base.size() - 6);
    int depth;
    if (base == "BLACKANDWHITE" || base == "GRAYSCALE") {
        depth = 1;
    } else if (base == "RGB") {
        depth = 3;
    } else {
        throw input_error("unsupported PAM tuple type " + quoted(tupltype) + at(tupltype_at) +
                          ": expected BLACKANDWHITE, GRAYSCALE or RGB, or one of them with "
                          "_ALPHA");
    }
    depth += alpha ? 1 : 0;
    if (f.depth != depth)
        throw input_error("the PAM depth " + std::to_string(f.depth) + at(depth_at) +
                          " does not fit the tuple type " + tupltype + ": expected depth " +
                          std::to_string(depth));
    if (base == "BLACKANDWHITE" && f.maxval != 1)
        throw input_error("the PAM maxval " + std::to_string(f.maxval) + at(maxval_at) +
                          " does not fit the tuple type " + tupltype + ": expected maxval 1");
}

format read_header(byte_source& in) {
    int p = in.get();
    if (p < 0) throw input_error("the input is empty: expected a PNM image (P1 to P7)");
    int digit = in.get();
    if (p != 'P' || digit < '1' || digit > '7')
        throw input_error("not a PNM image: expected the magic number P1 to P7" + at(0) +
                          ", found " + describe(p) + " followed by " + describe(digit));
    format f;
    int kind = digit - '0';
    if (kind == 7) {
        read_pam_header(in, f);
        return f;
    }
    f.plain = kind <= 3;
    f.bilevel = kind == 1 || kind == 4;
    f.depth = kind == 3 || kind == 6 ? 3 : 1;
    f.width = read_dimension(in, "width");
    f.height = read_dimension(in, "height");
    f.maxval = f.bilevel ? 1 : read_maxval(in);
    if (!f.plain) {
        // One white-space byte ends the header of a raw image.
        int c = in.peek();
        if (c >= 0) {
            if (!is_space(c))
                throw input_error("expected a white-space byte after the header" + at(in.offset()) +
                                  ", found " + describe(c));
            in.get();
        }
    }
    return f;
}

[[noreturn]] void data_ends(byte_source& in, const pixel_store& store, std::size_t total) {
    throw input_error("the pixel data ends early" + at(in.offset()) + " after " +
                      std::to_string(store.size()) + " of " + std::to_string(total) + " pixels");
}

[[noreturn]] void sample_too_large(std::uint64_t offset, pixval sample, pixval maxval) {
    throw input_error("sample " + std::to_string(sample) + at(offset) + " exceeds the maxval " +
                      std::to_string(maxval));
}

// Decodes n pixels of Depth samples of Bytes bytes each; returns the largest sample seen.
template <int Depth, int Bytes>
pixval decode_raw(const unsigned char* in, std::size_t n, pixel* out) {
    pixval largest = 0;
    for (std::size_t i = 0; i < n; ++i, in += Depth * Bytes) {
        pixval s[Depth];
        for (int k = 0; k < Depth; ++k) {
            s[k] = Bytes == 1 ? in[k] : pixval(in[2 * k]) << 8 | in[2 * k + 1];
            largest = std::max(largest, s[k]);
        }
        out[i] = Depth >= 3 ? pixel{s[0], s[1], s[2]} : pixel{s[0], s[0], s[0]};
    }
    return largest;
}

// An RGB pixel's samples lie in the file in the order of the grid's samples, so its decoding
// widens one run of samples to 32 bits; in blocks of 16 the compiler does that with vector
// instructions, several times faster than pixel by pixel.
static_assert(sizeof(pixel) == 3 * sizeof(pixval), "a pixel is its three samples");

template <int Bytes> pixval decode_rgb(const unsigned char* in, std::size_t n, pixel* out) {
    constexpr std::size_t block = 16;
    unsigned char* to = reinterpret_cast<unsigned char*>(out);
    const std::size_t samples = 3 * n;
    pixval largest = 0;
    auto sample = [in](std::size_t i) {
        return Bytes == 1 ? pixval(in[i]) : pixval(in[2 * i]) << 8 | in[2 * i + 1];
    };
    std::size_t i = 0;
    for (; i + block <= samples; i += block) {
        pixval s[block];
        for (std::size_t k = 0; k < block; ++k) {
            s[k] = sample(i + k);
            largest = std::max(largest, s[k]);
        }
        std::memcpy(to + i * sizeof(pixval), s, sizeof s);
    }
    for (; i < samples; ++i) {
        pixval s = sample(i);
        largest = std::max(largest, s);
        std::memcpy(to + i * sizeof(pixval), &s, sizeof s);
    }
    return largest;
}

using raw_decoder = pixval (*)(const unsigned char*, std::size_t, pixel*);

raw_decoder pick_decoder(int depth, int bytes) {
    static const raw_decoder decoders[4][2] = {
        {decode_raw<1, 1>, decode_raw<1, 2>},
        {decode_raw<2, 1>, decode_raw<2, 2>},
        {decode_rgb<1>, decode_rgb<2>},
        {decode_raw<4, 1>, decode_raw<4, 2>},
    };
    return decoders[depth - 1][bytes - 1];
}

void read_raw(byte_source& in, pixel_store& store, const format& f, std::size_t total) {
    const int bytes = f.maxval < 256 ? 1 : 2;
    const std::size_t stride = std::size_t(f.depth) * std::size_t(bytes);
    const raw_decoder decode = pick_decoder(f.depth, bytes);
    while (store.size() < total) {
        std::size_t available = in.fill(stride);
        if (available < stride) data_ends(in, store, total);
        std::size_t n = std::min(available / stride, total - store.size());
        if (decode(in.data(), n, store.reserve(n)) > f.maxval) {
            // Find the first offending sample for the message.
            const unsigned char* p = in.data();
            for (std::size_t i = 0; i < n * std::size_t(f.depth); ++i, p += bytes) {
                pixval s = bytes == 1 ? p[0] : pixval(p[0]) << 8 | p[1];
                if (s > f.maxval) sample_too_large(in.offset() + i * bytes, s, f.maxval);
            }
        }
        store.commit(n);
        in.skip(n * stride);
    }
}

void read_raw_bilevel(byte_source& in, pixel_store& store, const format& f, std::size_t total) {
    // x runs in 64 bits: with a width near INT_MAX, x + 8 would overflow an int.
    for (int y = 0; y < f.height; ++y) {
        for (std::int64_t x = 0; x < f.width; x += 8) {
            int bits = in.get();
            if (bits < 0) data_ends(in, store, total);
            for (int k = 0; k < 8 && x + k < f.width; ++k) {
                pixval s = (bits & (0x80 >> k)) != 0 ? 0 : 1;
                store.push({s, s, s});
            }
        }
    }
}

pixval read_plain_sample(byte_source& in, const pixel_store& store, const format& f,
                         std::size_t total) {
    while (is_space(in.peek()))
        in.get();
    std::uint64_t start = in.offset();
    int c = in.peek();
    if (c < 0) data_ends(in, store, total);
    if (!is_digit(c))
        throw input_error("expected a sample (a decimal number)" + at(start) + ", found " +
                          describe(c));
    pixval value = 0;
    for (; is_digit(c); c = in.peek()) {
        // Stops at the first digit that takes the value past the maxval, so that a long
        // run of digits cannot overflow.
        value = value * 10 + pixval(c - '0');
        if (value > f.maxval)
            throw input_error("the sample" + at(start) + " exceeds the maxval " +
                              std::to_string(f.maxval));
        in.get();
    }
    return value;
}

// Parses one plain sample at p, before end, as read_plain_sample would: skips white space,
// then reads digits. Returns false, consuming nothing, when the sample is not a clean one
// (no digit, above the maxval, or running into end); read_plain_sample then takes over and
// gives the message.
bool parse_plain_sample(const unsigned char*& p, const unsigned char* end, pixval maxval,
                        pixval& sample) {
    const unsigned char* q = p;
    while (q < end && is_space(*q))
        ++q;
    if (q == end || !is_digit(*q)) return false;
    pixval value = 0;
    for (; q < end && is_digit(*q); ++q) {
        value = value * 10 + pixval(*q - '0');
        if (value > maxval) return false;
    }
    if (q == end) return false; // the number may go on beyond the buffered bytes
    p = q;
    sample = value;
    return true;
}

// Reads one plain pixel of Depth samples (1 or 3), straight from the buffered bytes when it
// lies wholly in them; a pixel is at most a few dozen bytes, so this is nearly always.
template <int Depth>
pixel read_plain_pixel(byte_source& in, const pixel_store& store, const format& f,
                       std::size_t total) {
    constexpr std::size_t lookahead = std::min(std::size_t{64}, byte_source::buffer_size);
    const std::size_t available = in.fill(lookahead);
    const unsigned char* p = in.data();
    pixval s[Depth];
    bool parsed = true;
    for (int k = 0; k < Depth; ++k)
        parsed = parsed && parse_plain_sample(p, in.data() + available, f.maxval, s[k]);
    if (parsed) {
        in.skip(std::size_t(p - in.data()));
    } else {
        for (int k = 0; k < Depth; ++k)
            s[k] = read_plain_sample(in, store, f, total);
    }
    return Depth == 3 ? pixel{s[0], s[1], s[2]} : pixel{s[0], s[0], s[0]};
}

template <int Depth>
void read_plain_pixels(byte_source& in, pixel_store& store, const format& f, std::size_t total) {
    while (store.size() < total) {
        const std::size_t n = std::min(total - store.size(), std::size_t{1} << 12);
        pixel* out = store.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            out[i] = read_plain_pixel<Depth>(in, store, f, total);
            store.commit(1); // counted as they come, for the message when the data ends early
        }
    }
}

void read_plain(byte_source& in, pixel_store& store, const format& f, std::size_t total) {
    if (f.bilevel) {
        while (store.size() < total) {
            while (is_space(in.peek()))
                in.get();
            int c = in.get();
            if (c < 0) data_ends(in, store, total);
            if (c != '0' && c != '1')
                throw input_error("expected a bit (0 or 1)" + at(in.offset() - 1) + ", found " +
                                  describe(c));
            pixval s = c == '1' ? 0 : 1;
            store.push({s, s, s});
        }
    } else if (f.depth == 1) {
        read_plain_pixels<1>(in, store, f, total);
    } else {
        read_plain_pixels<3>(in, store, f, total);
    }
}

// The fewest bytes in which the pixel data can be written: whether the input can hold it.
std::uint64_t smallest_pixel_data(const format& f, std::size_t total) {
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    auto times = [](std::uint64_t a, std::uint64_t k) { return a > most / k ? most : a * k; };
    const std::uint64_t samples = times(total, std::uint64_t(f.depth));
    if (f.plain) return f.bilevel ? total : times(samples, 2) - 1; // digits and separators
    if (f.bilevel) return times(std::uint64_t(f.height), (std::uint64_t(f.width) + 7) / 8);
    return times(samples, f.maxval < 256 ? 1 : 2);
}

} // namespace

image read_image(std::FILE* file) {
    byte_source in(file);
    format f = read_header(in);
    const std::size_t total = std::size_t(f.width) * std::size_t(f.height);
    pixel_store store(total);
    // A regular file long enough for the pixel data vouches for the header's size.
    if (total > 0 && total <= std::numeric_limits<std::size_t>::max() / sizeof(pixel) &&
        in.bytes_left() >= smallest_pixel_data(f, total))
        store.reserve_all();
    if (total == 0) {
        // No pixel data to read, however many empty rows the header claims.
    } else if (f.plain) {
        read_plain(in, store, f, total);
    } else if (f.bilevel) {
        read_raw_bilevel(in, store, f, total);
    } else {
        read_raw(in, store, f, total);
    }
    return image{store.release(std::size_t(f.width)), f.width, f.height, f.maxval};
}

} // namespace tollax

pixel_grid ppm_readppm(std::FILE* file, int* colsP, int* rowsP, pixval* maxvalP) {
    try {
        tollax::image image = tollax::read_image(file);
        *colsP = image.width;
        *rowsP = image.height;
        *maxvalP = image.maxval;
        return std::move(image.pixels);
    } catch (const tollax::input_error& e) {
        pm_error(tollax::stream_name(file), "%s", e.what());
    } catch (const std::bad_alloc&) {
        pm_error(tollax::stream_name(file), "not enough memory to hold the image");
    }
}
