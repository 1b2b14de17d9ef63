// SPDX-License-Identifier: MIT
// Streams of several images, one after another: each reading takes its image and leaves the
// input just after it, from a regular file, a pipe, a stdio memory stream and bytes in memory;
// the end of the stream is told apart from a bad or cut image; a reading returns as soon as its
// image is complete on a pipe that stays open.
#include "image_expectation.h"
#include "test_image.h"

#include <tollax/tollax.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using file_ptr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// The images of the stream, each as its own bytes.
std::vector<std::string> mixed_images() {
    test_image colours{
        3, 2, 255, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {1, 2, 3}, {250, 251, 252}, {0, 0, 0}}};
    test_image deep{2, 2, 1000, {{0, 0, 0}, {999, 999, 999}, {1000, 1000, 1000}, {7, 7, 7}}};
    test_image translucent{2, 1, 255, {{200, 100, 50}, {10, 20, 30}}};
    return {
        encode_pnm(colours, pnm_encoding::raw_ppm),
        encode_pnm(deep, pnm_encoding::raw_pgm),
        encode_pnm(translucent, pnm_encoding::pam_rgb_alpha),
        "P1\n# a comment\n3 2\n1 0 1\n# between the rows\n0 1 0\n",
        "P3 2 1 # the size\n255\n255 0 0  # red\n 0 0 255\n",
        encode_pnm(colours, pnm_encoding::raw_ppm),
    };
}

std::string joined(const std::vector<std::string>& parts) {
    std::string all;
    for (const std::string& part : parts)
        all += part;
    return all;
}

// The image that its bytes give when read alone: what the stream must give too.
test_image alone(const std::string& bytes) {
    const tollax::image image = tollax::read_image(bytes.data(), bytes.size());
    return {image.width, image.height, image.maxval, pixels_of(image)};
}

// A temporary file holding the bytes, removed with the object.
class temporary_file {
  public:
    explicit temporary_file(const std::string& bytes)
        : path_(std::filesystem::temp_directory_path() /
                ("image_stream_test_" + std::to_string(getpid()) + "_" + std::to_string(next_++))) {
        std::ofstream(path_, std::ios::binary) << bytes;
    }
    ~temporary_file() { std::filesystem::remove(path_); }
    file_ptr open() const { return {std::fopen(path_.c_str(), "rb"), std::fclose}; }

  private:
    static inline int next_ = 0;
    std::filesystem::path path_;
};

// A pipe whose write end a thread feeds with the bytes, then closes.
class fed_pipe {
  public:
    explicit fed_pipe(std::string bytes) {
        std::signal(SIGPIPE, SIG_IGN); // a reader that stops early fails its test, not all
        int ends[2];
        if (::pipe(ends) != 0) throw std::runtime_error("pipe failed");
        read_end_ = fdopen(ends[0], "rb");
        writer_ = std::thread([fd = ends[1], bytes = std::move(bytes)] {
            std::size_t done = 0;
            while (done < bytes.size()) {
                const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
                if (n <= 0) break; // the reader gave up: its test has failed
                done += std::size_t(n);
            }
            ::close(fd);
        });
    }
    ~fed_pipe() {
        tollax::forget_stream(read_end_);
        std::fclose(read_end_);
        writer_.join();
    }
    std::FILE* stream() const { return read_end_; }

  private:
    std::FILE* read_end_ = nullptr;
    std::thread writer_;
};

// Reads every image of the bytes through one kind of input, with the reading given.
using reading = std::function<std::optional<tollax::image>()>;
struct input_kind {
    const char* name;
    // Calls use(next) with a reading of the bytes' next image, until use returns.
    std::function<void(const std::string& bytes, const std::function<void(reading)>& use)> with;
};

std::vector<input_kind> input_kinds() {
    return {
        {"regular_file",
         [](const std::string& bytes, const std::function<void(reading)>& use) {
             const temporary_file file(bytes);
             const file_ptr stream = file.open();
             use([&] { return tollax::read_next_image(stream.get()); });
         }},
        {"pipe",
         [](const std::string& bytes, const std::function<void(reading)>& use) {
             const fed_pipe pipe(bytes);
             use([&] { return tollax::read_next_image(pipe.stream()); });
         }},
        {"stdio_memory_stream",
         [](const std::string& bytes, const std::function<void(reading)>& use) {
             std::string copy = bytes;
             const file_ptr stream(fmemopen(copy.data(), copy.size(), "rb"), std::fclose);
             use([&] { return tollax::read_next_image(stream.get()); });
         }},
        {"memory",
         [](const std::string& bytes, const std::function<void(reading)>& use) {
             std::size_t at = 0;
             use([&] {
                 std::size_t used = 0;
                 auto next = tollax::read_next_image(bytes.data() + at, bytes.size() - at, used);
                 at += used;
                 return next;
             });
         }},
        {"memory_span",
         [](const std::string& bytes, const std::function<void(reading)>& use) {
             std::span<const unsigned char> rest(
                 reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
             use([&] { return tollax::read_next_image(rest); });
         }},
    };
}

class EveryInput : public testing::TestWithParam<input_kind> {};

TEST_P(EveryInput, ReadsEveryImageOfAMixedStreamThenItsEnd) {
    const std::vector<std::string> parts = mixed_images();
    GetParam().with(joined(parts) + "\n\n", [&](const reading& next) {
        for (const std::string& part : parts) {
            SCOPED_TRACE(part.substr(0, 2));
            std::optional<tollax::image> image = next();
            ASSERT_TRUE(image.has_value());
            expect_image(*image, alone(part));
        }
        EXPECT_FALSE(next().has_value());
        EXPECT_FALSE(next().has_value());
    });
}

TEST_P(EveryInput, ReportsABadSecondImageAfterAGoodFirst) {
    const std::string good = mixed_images()[0];
    const std::string cut = "P6 2 2 255\n" + std::string(5, '\x40');
    GetParam().with(good + cut, [&](const reading& next) {
        std::optional<tollax::image> first = next();
        ASSERT_TRUE(first.has_value());
        expect_image(*first, alone(good));
        try {
            next();
            FAIL() << "the cut second image was read";
        } catch (const tollax::input_error& e) {
            // Offsets count from the start of the reading that failed.
            EXPECT_EQ(e.offset(), 14u) << e.what(); // the cut pixel's
            EXPECT_NE(std::string(e.what()).find("at byte offset 14"), std::string::npos)
                << e.what();
        }
    });
}

TEST_P(EveryInput, ToldAnEmptyStreamFromAnImageCutBeforeItsHeaderEnds) {
    GetParam().with(" \n\t", [](const reading& next) { EXPECT_FALSE(next().has_value()); });
    GetParam().with("\nP5 3",
                    [](const reading& next) { EXPECT_THROW(next(), tollax::input_error); });
}

INSTANTIATE_TEST_SUITE_P(Streams, EveryInput, testing::ValuesIn(input_kinds()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Streams, RegularFileIsLeftJustAfterEachImage) {
    const std::vector<std::string> parts = mixed_images();
    const temporary_file file(joined(parts));
    const file_ptr stream = file.open();
    off_t end = 0;
    for (const std::string& part : parts) {
        end += off_t(part.size());
        // A plain image ends with its last digit: the line end after it is not the image's.
        const off_t trailing = off_t(part.size() - 1 - part.find_last_not_of(" \n"));
        ASSERT_TRUE(tollax::read_next_image(stream.get()).has_value());
        EXPECT_EQ(lseek(fileno(stream.get()), 0, SEEK_CUR), end - trailing);
        EXPECT_EQ(ftello(stream.get()), end - trailing);
    }
}

TEST(Streams, EveryReadingInterfaceTakesTheNextImageOfThePipe) {
    const std::vector<std::string> parts = mixed_images();
    const fed_pipe pipe(joined(parts));
    expect_image(tollax::read_image(pipe.stream()), alone(parts[0]));
    int cols = 0, rows = 0;
    pixval maxval = 0;
    const pixel_grid grid = ppm_readppm(pipe.stream(), &cols, &rows, &maxval);
    const test_image second = alone(parts[1]);
    EXPECT_EQ(cols, second.width);
    EXPECT_EQ(rows, second.height);
    EXPECT_EQ(maxval, second.maxval);
    EXPECT_EQ(grid[1][0], second.at(0, 1));
    std::optional<tollax::image> third = tollax::read_next_image(pipe.stream());
    ASSERT_TRUE(third.has_value());
    expect_image(*third, alone(parts[2]));
}

TEST(Streams, ReadingOnAnOpenPipeReturnsOnceItsImageIsComplete) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const file_ptr stream(fdopen(ends[0], "rb"), std::fclose);
    const std::vector<std::string> parts = mixed_images();
    auto put = [&](const std::string& bytes) {
        ASSERT_EQ(::write(ends[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
    };
    put(parts[0] + parts[1].substr(0, 4));
    auto first =
        std::async(std::launch::async, [&] { return tollax::read_next_image(stream.get()); });
    const bool returned = first.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!returned) ::close(ends[1]); // lets the reading end, so that the test can
    ASSERT_TRUE(returned) << "the reading waited for the pipe although its image was complete";
    std::optional<tollax::image> image = first.get();
    ASSERT_TRUE(image.has_value());
    expect_image(*image, alone(parts[0]));

    // The start of the next image, read ahead, waits with the stream for its next reading.
    put(parts[1].substr(4));
    ::close(ends[1]);
    image = tollax::read_next_image(stream.get());
    ASSERT_TRUE(image.has_value());
    expect_image(*image, alone(parts[1]));
    EXPECT_FALSE(tollax::read_next_image(stream.get()).has_value());
    tollax::forget_stream(stream.get());
}

TEST(Streams, ReadImageRefusesAnInputWithoutAnImage) {
    const struct {
        std::string bytes;
        const char* message;
    } cases[] = {
        {"", "the input is empty: expected PNM (P1 to P7), PNG, JPEG, GIF, TIFF, WebP or an "
             "Interleaf raster"},
        {" \n", "the input holds only white space: expected PNM (P1 to P7), PNG, JPEG, GIF, TIFF, "
                "WebP or an Interleaf raster"},
    };
    for (const auto& c : cases) {
        try {
            tollax::read_image(c.bytes.data(), c.bytes.size());
            ADD_FAILURE() << "read an image from '" << c.bytes << "'";
        } catch (const tollax::input_error& e) {
            EXPECT_STREQ(e.what(), c.message);
            EXPECT_STREQ(e.subject(), "memory");
        }
    }
}

TEST(Streams, NotAnImageAfterWhiteSpaceNamesTheOffsetOfWhatIsThere) {
    const std::string bytes = "\n\nXY";
    try {
        tollax::read_image(bytes.data(), bytes.size());
        FAIL() << "read an image";
    } catch (const tollax::input_error& e) {
        EXPECT_EQ(e.offset(), 2u) << e.what();
    }
}

} // namespace
