// SPDX-License-Identifier: MIT
// JPEG, GIF, TIFF and WebP images read by the library and by ileafconv through the modules that
// the library loads, one row of fixtures per format: from memory, files and pipes; the rest of
// the input taken by one reading; transparency over the background given; a cut file, a corrupt
// one and a bomb refused in one line; a missing module named.
#include "child_process.h"
#include "decoded_raster.h"
#include "gif_encoding.h"
#include "image_expectation.h"
#include "jpeg_encoding.h"
#include "test_image.h"
#include "tiff_encoding.h"
#include "webp_encoding.h"

#include <tollax/tollax.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using tollax::background_colour;

// A refused input and the message that the library gives for it, the offset included.
struct refusal {
    std::string bytes;
    std::string message;
};

struct format_case {
    std::string name;   // as the messages name the format
    std::string module; // its file in tollax1/
    std::string image;
    // What the image shows over a background; the background plays no part without alpha.
    std::function<test_image(background_colour)> shown;
    bool has_alpha; // with pixels of every kind: transparent, opaque and between
    refusal cut;
    refusal corrupt;
    std::string bomb;
    // What the library says of the bomb's size, before what it may take; or the module's
    // whole message, when the module refuses a claim that its data cannot hold.
    std::string bomb_claim;
    bool bomb_refused_by_module;
};

pixel over(const background_colour& b) {
    return {b.r, b.g, b.b};
}

// A sample of alpha a over a background sample, as the modules composite them at maxval 255.
pixval composited(pixval sample, pixval alpha, pixval backdrop) {
    return (sample * alpha + backdrop * (255 - alpha) + 127) / 255;
}

// Red, green, blue and alpha samples that vary from pixel to pixel, with some pixels
// transparent, some opaque and some between.
rgba_image rgba_pattern(int width, int height) {
    rgba_image image{width, height, {}};
    const std::uint8_t alphas[] = {255, 0, 128, 64, 255, 200};
    for (int k = 0; k < width * height; ++k) {
        image.rgba.push_back(std::uint8_t(k * 23 % 256));
        image.rgba.push_back(std::uint8_t(255 - k * 11 % 256));
        image.rgba.push_back(std::uint8_t(k * 37 % 256));
        image.rgba.push_back(alphas[k % 6]);
    }
    return image;
}

test_image composite_rgba(const rgba_image& image, const background_colour& b) {
    test_image shown{image.width, image.height, 255, {}};
    for (std::size_t at = 0; at < image.rgba.size(); at += 4) {
        const pixval alpha = image.rgba[at + 3];
        shown.pixels.push_back({composited(image.rgba[at], alpha, b.r),
                                composited(image.rgba[at + 1], alpha, b.g),
                                composited(image.rgba[at + 2], alpha, b.b)});
    }
    return shown;
}

format_case jpeg_case() {
    const int width = 24, height = 16;
    std::vector<std::uint8_t> samples;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int k = 0; k < 3; ++k)
                samples.push_back(std::uint8_t((x * 11 + y * 5) * (k + 1)));
    const std::string jpeg = encode_jpeg(width, height, samples);
    const std::vector<std::uint8_t> decoded = decode_with_libjpeg(jpeg);
    test_image shown{width, height, 255, {}};
    for (std::size_t at = 0; at < decoded.size(); at += 3)
        shown.pixels.push_back({decoded[at], decoded[at + 1], decoded[at + 2]});

    std::string corrupt = jpeg;
    const std::size_t frame = jpeg.find("\xff\xc0");
    corrupt[frame + 4] = 9; // the sample precision
    std::string bomb = jpeg;
    bomb.replace(frame + 5, 4, "\xff\xdc\xff\xdc"); // 65500 x 65500 pixels
    return {"JPEG",
            "jpeg.so",
            jpeg,
            [shown](background_colour) { return shown; },
            false,
            {jpeg.substr(0, 845), "the JPEG data ends early at byte offset 845"},
            // libjpeg checks the precision once it has read the scan's header.
            {corrupt, "cannot read the JPEG image (libjpeg: Unsupported JPEG data precision 9) at "
                      "byte offset 623"},
            bomb,
            "the image is 65500 x 65500 pixels, which need 47.9 GiB of memory",
            false};
}

format_case gif_case() {
    // A 3 x 2 frame at (1, 1) on a 5 x 4 screen, the last colour transparent.
    const std::vector<pixel> palette{{200, 10, 10}, {10, 200, 10}, {10, 10, 200}, {0, 0, 0}};
    gif_description description{true, 5, 4, palette, {}};
    gif_frame frame;
    frame.left = 1;
    frame.top = 1;
    frame.width = 3;
    frame.height = 2;
    frame.indices = {0, 1, 2, 3, 0, 1};
    frame.transparent_index = 3;
    description.frames = {frame};
    const std::string gif = encode_gif(description);
    auto shown = [=](background_colour b) {
        test_image image{5, 4, 255, std::vector<pixel>(20, over(b))};
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x) {
                const std::uint8_t index = frame.indices[std::size_t(y * frame.width + x)];
                if (index != 3)
                    image.pixels[std::size_t((frame.top + y) * 5 + frame.left + x)] =
                        palette[index];
            }
        return image;
    };

    std::string corrupt = gif;
    const std::size_t descriptor = gif.rfind(',');
    corrupt[descriptor + 10] = 12; // the frame's LZW code size, beyond GIF's 11
    // A few bytes that claim a screen and a frame of 16383 x 16383 pixels.
    std::string bomb = std::string("GIF89a\xff\x3f\xff\x3f\x80\x00\x00", 13) +
                       std::string("\x00\x00\x00\xff\xff\xff", 6) +
                       std::string("\x2c\x00\x00\x00\x00\xff\x3f\xff\x3f\x00", 10) +
                       std::string("\x02\x02\x5c\x01", 4);
    return {"GIF",
            "gif.so",
            gif,
            shown,
            true,
            {gif.substr(0, 46), "the GIF data ends early at byte offset 46"},
            {corrupt, "the LZW code size of the GIF's first image is 12: expected at most 8 at "
                      "byte offset 43"},
            bomb,
            "the GIF's screen of 16383 x 16383 pixels is more than its 33 bytes can fill: "
            "expected at most 1081344 pixels at byte offset 6",
            true};
}

format_case tiff_case() {
    const rgba_image source = rgba_pattern(4, 3);
    tiff_layout layout;
    layout.width = source.width;
    layout.height = source.height;
    layout.samples = 4;
    layout.photometric = 2;     // RGB
    layout.extra_samples = {2}; // unassociated alpha
    layout.compression = 5;     // LZW
    layout.rows_per_strip = 2;
    const std::string tiff =
        encode_tiff(layout, std::vector<std::uint16_t>(source.rgba.begin(), source.rgba.end()));

    // libtiff writes in the machine's byte order.
    const bool big_endian = tiff.starts_with("MM");
    const auto in_file_order = [&](std::string bytes) {
        if (big_endian) std::reverse(bytes.begin(), bytes.end());
        return bytes;
    };
    std::string corrupt = tiff;
    // The first directory's offset, 240, beyond the file of fewer bytes.
    corrupt.replace(4, 4, in_file_order(std::string("\xf0\0\0\0", 4)));
    EXPECT_LT(tiff.size(), 0xf0u);
    std::string bomb = tiff;
    // The width and height entries (tags 256 and 257, SHORT or LONG) of the only directory.
    const auto number = [&](std::size_t at, int bytes) {
        std::uint32_t value = 0;
        for (int k = 0; k < bytes; ++k)
            value =
                value << 8 | std::uint8_t(tiff[at + std::size_t(big_endian ? k : bytes - 1 - k)]);
        return value;
    };
    const std::uint32_t directory = number(4, 4);
    for (std::uint32_t k = 0; k < number(directory, 2); ++k) {
        const std::size_t entry = directory + 2 + 12 * k;
        if (number(entry, 2) != 256 && number(entry, 2) != 257) continue;
        // 65500, in the value field's first two bytes for a SHORT, in all four for a LONG.
        const bool shorts = number(entry + 2, 2) == 3;
        bomb.replace(entry + 8, 4,
                     shorts ? in_file_order(std::string("\xdc\xff", 2)) + std::string(2, '\0')
                            : in_file_order(std::string("\xdc\xff\0\0", 4)));
    }
    return {"TIFF",
            "tiff.so",
            tiff,
            [source](background_colour b) { return composite_rgba(source, b); },
            true,
            {tiff.substr(0, 192),
             "the TIFF data ends early, within its first directory at byte offset 192"},
            {corrupt, "the first directory's offset is 240: expected one within the TIFF data's " +
                          std::to_string(tiff.size()) + " bytes at byte offset 4"},
            bomb,
            "TIFF: the image's samples take 17161000000 bytes, more than its compression makes "
            "of a file of " +
                std::to_string(tiff.size()) + " bytes",
            true};
}

format_case webp_case() {
    const rgba_image source = rgba_pattern(5, 4);
    const std::string webp = encode_webp_lossless_rgba(source);
    // Every bit set in the first byte after the VP8L header.
    std::string corrupt = webp;
    corrupt[25] = char(0xff);
    // The VP8L header's 14 bits of width - 1 and of height - 1 raised to 16383 x 16383.
    std::string bomb = webp;
    const std::uint32_t size_bits = 16382u | (16382u << 14);
    bomb[21] = char(size_bits & 0xff);
    bomb[22] = char((size_bits >> 8) & 0xff);
    bomb[23] = char((size_bits >> 16) & 0xff);
    bomb[24] = char(((size_bits >> 24) & 0x0f) | (std::uint8_t(webp[24]) & 0xf0));
    return {"WebP",
            "webp.so",
            webp,
            [source](background_colour b) { return composite_rgba(source, b); },
            true,
            {webp.substr(0, 99),
             "the WebP data ends early: expected the whole of the first frame at byte offset 99"},
            {corrupt, "bad WebP data (libwebp: bitstream error): expected the first frame's image "
                      "data at byte offset 12"},
            bomb,
            "the image is 16383 x 16383 pixels, which need 3.0 GiB of memory",
            false};
}

const format_case& format_named(const std::string& name) {
    static const std::vector<format_case> cases{jpeg_case(), gif_case(), tiff_case(), webp_case()};
    for (const format_case& c : cases)
        if (c.name == name) return c;
    throw std::logic_error("no format " + name);
}

const background_colour white{};

std::vector<std::uint32_t> rgb_words(const test_image& image) {
    std::vector<std::uint32_t> words;
    for (const pixel& p : image.pixels)
        words.push_back(std::uint32_t(p.r) << 16 | std::uint32_t(p.g) << 8 | p.b);
    return words;
}

// A stream of the bytes: a temporary file, or the read end of a pipe that a thread feeds.
class stream_of {
  public:
    stream_of(const std::string& bytes, bool pipe) {
        if (!pipe) {
            file_ = std::tmpfile();
            EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file_), bytes.size());
            std::rewind(file_);
            return;
        }
        int ends[2];
        EXPECT_EQ(::pipe(ends), 0);
        file_ = fdopen(ends[0], "rb");
        feeder_ = std::thread([bytes, fd = ends[1]] {
            for (std::size_t done = 0; done < bytes.size();) {
                const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
                if (n <= 0) break;
                done += std::size_t(n);
            }
            ::close(fd);
        });
    }
    stream_of(const stream_of&) = delete;
    stream_of& operator=(const stream_of&) = delete;
    ~stream_of() {
        if (feeder_.joinable()) feeder_.join();
        tollax::forget_stream(file_);
        std::fclose(file_);
    }
    std::FILE* get() const { return file_; }

  private:
    std::FILE* file_ = nullptr;
    std::thread feeder_;
};

// The library's failure on bytes read from memory. Its text names one byte offset at most,
// the one that offset() gives, at its end.
std::string error_of_reading(const std::string& bytes, tollax::size_limit limit = {}) {
    try {
        tollax::read_image(bytes.data(), bytes.size(), limit);
    } catch (const tollax::input_error& e) {
        EXPECT_STREQ(e.subject(), "memory");
        const std::string what = e.what();
        const std::size_t first = what.find("byte offset");
        EXPECT_EQ(first == std::string::npos ? first : what.find("byte offset", first + 1),
                  std::string::npos)
            << what;
        if (e.offset()) {
            const std::string named = " at byte offset " + std::to_string(*e.offset());
            EXPECT_TRUE(what.ends_with(named)) << what << " (offset " << *e.offset() << ")";
            EXPECT_LE(*e.offset(), bytes.size()) << what;
        } else {
            EXPECT_EQ(first, std::string::npos) << what << " (no offset)";
        }
        return what;
    }
    ADD_FAILURE() << "no error";
    return {};
}

class FormatReading : public testing::TestWithParam<std::string> {
  protected:
    const format_case& format = format_named(GetParam());
};

TEST_P(FormatReading, FromMemoryFilesAndPipesGivesTheImage) {
    const test_image shown = format.shown(white);
    expect_image(tollax::read_image(format.image.data(), format.image.size()), shown);
    for (bool pipe : {false, true}) {
        SCOPED_TRACE(pipe ? "pipe" : "file");
        const stream_of stream(format.image, pipe);
        expect_image(tollax::read_image(stream.get()), shown);
    }
}

// Any format but PNM takes the rest of the input: a second reading finds nothing.
TEST_P(FormatReading, TheNextImageTakesTheRestOfTheInput) {
    std::size_t used = 0;
    const std::optional<tollax::image> first =
        tollax::read_next_image(format.image.data(), format.image.size(), used);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(used, format.image.size());
    expect_image(*first, format.shown(white));
    for (bool pipe : {false, true}) {
        SCOPED_TRACE(pipe ? "pipe" : "file");
        const stream_of stream(format.image, pipe);
        const std::optional<tollax::image> read = tollax::read_next_image(stream.get());
        ASSERT_TRUE(read.has_value());
        expect_image(*read, format.shown(white));
        EXPECT_FALSE(tollax::read_next_image(stream.get()).has_value());
    }
}

TEST_P(FormatReading, RefusesACutFileAndACorruptOneWithTheirOffsets) {
    EXPECT_EQ(error_of_reading(format.cut.bytes), format.cut.message);
    EXPECT_EQ(error_of_reading(format.corrupt.bytes), format.corrupt.message);
}

// The size claimed by a few bytes is refused before any memory is taken for it.
TEST_P(FormatReading, RefusesABombAtItsHeader) {
    EXPECT_EQ(error_of_reading(format.bomb, {.max_memory = std::uint64_t{1} << 30}),
              format.bomb_refused_by_module
                  ? format.bomb_claim
                  : format.bomb_claim + ": more than the 1.0 GiB this reading may take");
}

// ---- ileafconv ----

child::result run_program(const std::vector<std::string>& args,
                          const child::run_options& options = {}) {
    std::vector<std::string> argv{child::program()};
    argv.insert(argv.end(), args.begin(), args.end());
    return child::run(argv, options);
}

// The pixels of the raster ileafconv wrote, 0xRRGGBB each.
std::vector<std::uint32_t> raster_pixels(const child::result& result) {
    EXPECT_TRUE(result.exited_with(0)) << result.describe() << result.err;
    EXPECT_EQ(result.err, "");
    if (!result.exited_with(0)) return {};
    return decode_raster(result.out).pixels;
}

TEST_P(FormatReading, ProgramWritesTheImageFromAFileStandardInputAndAPipe) {
    const child::temp_dir dir;
    const std::filesystem::path file = dir.write("image", format.image);
    const std::vector<std::uint32_t> expected = rgb_words(format.shown(white));
    EXPECT_EQ(raster_pixels(run_program({"-q", file.string()})), expected);
    EXPECT_EQ(raster_pixels(run_program({"-q"}, {.input = file})), expected);
    EXPECT_EQ(raster_pixels(run_program({"-q"}, {.piped_input = format.image})), expected);
}

// Transparent pixels show the background that --background gives; an image without alpha
// shows none of it.
TEST_P(FormatReading, ProgramLaysTransparentPixelsOverTheBackground) {
    const child::temp_dir dir;
    const std::string file = dir.write("image", format.image).string();
    for (const background_colour b :
         {background_colour{16, 32, 48}, background_colour{255, 0, 0}}) {
        char option[8];
        std::snprintf(option, sizeof option, "#%02x%02x%02x", b.r, b.g, b.b);
        SCOPED_TRACE(option);
        const std::vector<std::uint32_t> expected = rgb_words(format.shown(b));
        ASSERT_EQ(expected != rgb_words(format.shown(white)), format.has_alpha);
        EXPECT_EQ(raster_pixels(run_program({"-q", "--background", option, file})), expected);
        EXPECT_EQ(raster_pixels(
                      run_program({"-q", "--background", option}, {.piped_input = format.image})),
                  expected);
    }
}

// A failure is one line naming the file, exit status 1, nothing on standard output.
void expect_refused(const child::result& result, const std::string& subject,
                    const std::string& message) {
    EXPECT_TRUE(result.exited_with(1)) << result.describe();
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "ileafconv: " + subject + ": " + message + "\n");
}

TEST_P(FormatReading, ProgramRefusesACutFileAndACorruptOneInOneLine) {
    const child::temp_dir dir;
    for (const refusal& r : {format.cut, format.corrupt}) {
        const std::string file = dir.write("bad", r.bytes).string();
        expect_refused(run_program({file}), file, r.message);
        expect_refused(run_program({}, {.piped_input = r.bytes}), "standard input", r.message);
    }
}

// Within 256 MiB of address space the bomb is refused at its header, as too large for it (or
// by the module, for a claim its data cannot hold), never by running out of memory.
TEST_P(FormatReading, ProgramRefusesABombAtItsHeaderInOneLine) {
#ifdef ILEAFCONV_SANITIZED
    GTEST_SKIP() << "a program built with the sanitizers cannot run under an address-space limit";
#endif
    if (const char* emulator = std::getenv("ILEAFCONV_EMULATED"))
        GTEST_SKIP() << "the program runs under " << emulator
                     << ", which does not enforce RLIMIT_AS";
    const child::temp_dir dir;
    const std::string bomb = dir.write("bomb", format.bomb).string();
    const child::result result = run_program({bomb}, {.address_space = rlim_t{256} << 20});
    EXPECT_TRUE(result.exited_with(1)) << result.describe();
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with("ileafconv: " + bomb + ": " + format.bomb_claim))
        << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
}

// A library without its modules beside it: the message names the format and the package.
TEST_P(FormatReading, ProgramSaysWhichPackageIsMissingWithoutTheModule) {
    const child::temp_dir dir;
    const std::filesystem::path library = std::filesystem::path(child::program()).parent_path() /
                                          ("libtollax.so." + std::to_string(TOLLAX_VERSION_MAJOR));
    std::filesystem::copy_file(library, dir.path() / library.filename());
    const std::string file = dir.write("image", format.image).string();
    const child::result result =
        child::run({"env", "LD_LIBRARY_PATH=" + dir.path().string(), child::program(), file});
    expect_refused(result, file,
                   "cannot read " + format.name + " images: the " + format.name + " decoder (" +
                       format.module + " of the package libtollax1-formats) is not installed");
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatReading, testing::Values("JPEG", "GIF", "TIFF", "WebP"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.param;
                         });

} // namespace
