// SPDX-License-Identifier: MIT
// The interface in namespace tollax, as a program that keeps running uses it: through the
// public header and the shared library alone. Reading from memory and from streams, the
// failures it reports (message, subject, offset) without printing or exiting, the limits of
// each call, the census and the colour lookup.
#include "reading_faults.h"
#include "test_image.h"

#include <tollax/tollax.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace {

// A stream over a temporary file holding the bytes, closed at the end of the scope.
class temporary_stream {
  public:
    explicit temporary_stream(const std::string& bytes) : file_(std::tmpfile()) {
        if (file_ == nullptr) throw std::runtime_error("cannot make a temporary file");
        std::fwrite(bytes.data(), 1, bytes.size(), file_);
        std::rewind(file_);
    }
    temporary_stream(const temporary_stream&) = delete;
    temporary_stream& operator=(const temporary_stream&) = delete;
    ~temporary_stream() { std::fclose(file_); }
    std::FILE* get() const { return file_; }

  private:
    std::FILE* file_;
};

// An image of many colours and a few rows, at a maxval that takes two bytes per sample.
test_image sample_image() {
    test_image image{37, 5, 1000, {}};
    for (int k = 0; k < 37 * 5; ++k)
        image.pixels.push_back({pixval(k * 7 % 1001), pixval(k * 13 % 1001), pixval(k % 3)});
    return image;
}

// ---- reading ----

class Encodings : public testing::TestWithParam<pnm_encoding> {};

TEST_P(Encodings, MemoryAndStreamGiveTheImage) {
    const test_image expected = sample_image();
    const std::string bytes = encode_pnm(expected, GetParam()) + "trailing bytes, ignored";
    temporary_stream stream(bytes);
    const std::vector<unsigned char> vector(bytes.begin(), bytes.end());
    tollax::image images[] = {tollax::read_image(bytes.data(), bytes.size()),
                              tollax::read_image(std::span(vector)),
                              tollax::read_image(stream.get())};
    for (const tollax::image& image : images) {
        EXPECT_EQ(image.width, expected.width);
        EXPECT_EQ(image.height, expected.height);
        EXPECT_EQ(image.maxval, expected.maxval);
        EXPECT_EQ(pixels_of(image), expected.pixels);
    }
}

INSTANTIATE_TEST_SUITE_P(TollaxApi, Encodings,
                         testing::Values(pnm_encoding::plain_ppm, pnm_encoding::raw_ppm,
                                         pnm_encoding::pam_rgb));

// A reading from memory takes the bytes where they are: an image larger than a stream's
// buffer, cut anywhere, still gives every pixel that is there and says where it ends.
TEST(TollaxApi, MemoryBeyondTheStreamBuffer) {
    test_image wide{40000, 2, 255, {}};
    for (int k = 0; k < 80000; ++k)
        wide.pixels.push_back({pixval(k % 256), pixval(k / 256 % 256), 7});
    const std::string bytes = encode_pnm(wide, pnm_encoding::raw_ppm);
    EXPECT_EQ(pixels_of(tollax::read_image(bytes.data(), bytes.size())), wide.pixels);
    const std::size_t header = bytes.size() - 3 * wide.pixels.size();
    try {
        tollax::read_image(bytes.data(), bytes.size() - 4);
        FAIL() << "accepted";
    } catch (const tollax::input_error& e) {
        EXPECT_STREQ(e.what(),
                     ("the pixel data ends early at byte offset " +
                      std::to_string(bytes.size() - 4 - 2) + " after 79998 of 80000 pixels")
                         .c_str());
        EXPECT_EQ(e.offset(), bytes.size() - 6);
        EXPECT_GT(*e.offset(), header);
    }
}

// ---- failures ----

class Faults : public testing::TestWithParam<reading_fault> {};

// The same message and offset from memory and from a stream; the subject says which input.
TEST_P(Faults, ComeBackWithMessageSubjectAndOffset) {
    const reading_fault& c = GetParam();
    try {
        tollax::read_image(c.bytes.data(), c.bytes.size(), c.limit);
        FAIL() << "accepted from memory";
    } catch (const tollax::input_error& e) {
        EXPECT_EQ(e.what(), c.message);
        EXPECT_STREQ(e.subject(), "memory");
        EXPECT_EQ(e.offset(), c.offset);
    }
    temporary_stream stream(c.bytes);
    try {
        tollax::read_image(stream.get(), c.limit, "photo \xc3\xa4.ppm");
        FAIL() << "accepted from a stream";
    } catch (const tollax::input_error& e) {
        EXPECT_EQ(e.what(), c.message);
        EXPECT_STREQ(e.subject(), "photo \xc3\xa4.ppm");
        EXPECT_EQ(e.offset(), c.offset);
    }
}

INSTANTIATE_TEST_SUITE_P(TollaxApi, Faults, testing::ValuesIn(reading_faults()),
                         [](const auto& info) { return std::string(info.param.name); });

// Without a name, a stream is named as ppm_readppm names it: the file name that pm_openr
// opened it under, else standard input.
TEST(TollaxApi, StreamWithoutANameIsNamedAsPmOpenrOpenedIt) {
    char path[] = "/tmp/tollax-api-test-XXXXXX";
    const int descriptor = mkstemp(path);
    ASSERT_GE(descriptor, 0) << std::strerror(errno);
    ASSERT_EQ(write(descriptor, "P6 1", 4), 4);
    close(descriptor);
    std::FILE* opened = pm_openr(path);
    try {
        tollax::read_image(opened);
        ADD_FAILURE() << "accepted";
    } catch (const tollax::input_error& e) {
        EXPECT_STREQ(e.subject(), path);
    }
    pm_close(opened);
    temporary_stream other("P6 1");
    try {
        tollax::read_image(other.get());
        ADD_FAILURE() << "accepted";
    } catch (const tollax::input_error& e) {
        EXPECT_STREQ(e.subject(), "standard input");
    }
    unlink(path);
}

TEST(TollaxApi, UnreadableStreamSaysWhy) {
    std::FILE* directory = std::fopen("/", "r");
    ASSERT_NE(directory, nullptr) << std::strerror(errno);
    try {
        tollax::read_image(directory, {}, "/");
        ADD_FAILURE() << "accepted";
    } catch (const tollax::input_error& e) {
        EXPECT_EQ(e.what(), "cannot read: " + std::string(std::strerror(EISDIR)));
        EXPECT_FALSE(e.offset().has_value());
    }
    std::fclose(directory);
}

// A failure writes nothing to standard error, and the caller goes on.
TEST(TollaxApi, FailuresPrintNothing) {
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    std::FILE* capture = std::tmpfile();
    ASSERT_NE(capture, nullptr);
    dup2(fileno(capture), STDERR_FILENO);
    int failures = 0;
    for (const reading_fault& c : reading_faults()) {
        try {
            tollax::read_image(c.bytes.data(), c.bytes.size(), c.limit);
        } catch (const tollax::input_error&) {
            ++failures;
        }
    }
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    EXPECT_EQ(failures, int(reading_faults().size()));
    EXPECT_EQ(std::ftell(capture), 0L) << "something was written to standard error";
    std::fclose(capture);
}

TEST(TollaxApi, InputErrorIsARuntimeErrorThatCopiesWhole) {
    static_assert(std::is_base_of_v<std::runtime_error, tollax::input_error>);
    static_assert(std::is_nothrow_copy_constructible_v<tollax::input_error>);
    const tollax::input_error original("what", "subject", 12);
    const tollax::input_error copy = original;
    EXPECT_STREQ(copy.what(), "what");
    EXPECT_STREQ(copy.subject(), "subject");
    EXPECT_EQ(copy.offset(), 12u);
}

// ---- limits ----

// The limits belong to each call: neither ppm_setmaxsize nor an earlier call changes them.
TEST(TollaxApi, LimitsBelongToEachCall) {
    const std::string three_by_two = "P5 3 2 255\n" + std::string(6, '\x09');
    ppm_setmaxsize(1, 1);
    EXPECT_EQ(tollax::read_image(three_by_two.data(), three_by_two.size()).width, 3);
    EXPECT_THROW(tollax::read_image(three_by_two.data(), three_by_two.size(), {3, 1}),
                 tollax::input_error);
    EXPECT_EQ(tollax::read_image(three_by_two.data(), three_by_two.size(), {3, 2}).height, 2);
    // 72 bytes of grid.
    EXPECT_THROW(tollax::read_image(three_by_two.data(), three_by_two.size(), {.max_memory = 71}),
                 tollax::input_error);
    EXPECT_EQ(
        tollax::read_image(three_by_two.data(), three_by_two.size(), {.max_memory = 72}).maxval,
        255u);
}

// By default the memory this process may use is the limit, as ppm_readppm's.
TEST(TollaxApi, DefaultMemoryLimitIsTheCeiling) {
    const std::string huge = "P5 2000000000 2000000000 255\n";
    try {
        tollax::read_image(huge.data(), huge.size());
        FAIL() << "accepted";
    } catch (const tollax::input_error& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("which need 41.6 EiB of memory: more than the "), std::string::npos)
            << what;
        EXPECT_TRUE(what.ends_with(" this process may use")) << what;
    }
    EXPECT_GT(tollax::memory_ceiling(), 0u);
}

// ---- census and lookup ----

TEST(TollaxApi, CensusStopsBeyondItsLimit) {
    const std::string bytes = "P3 4 1 255  9 9 9  200 0 0  9 9 9  0 0 0\n";
    const tollax::image image = tollax::read_image(bytes.data(), bytes.size());
    EXPECT_FALSE(tollax::take_census(image, 2).has_value());
    const auto colours = tollax::take_census(image, 3);
    ASSERT_TRUE(colours.has_value());
    // Brightest first: 299 * 200 > 1000 * 9 > 0.
    EXPECT_EQ(*colours, (std::vector<pixel>{{200, 0, 0}, {9, 9, 9}, {0, 0, 0}}));
    EXPECT_EQ(tollax::take_census(image.pixels, 1, 1, 1), (std::vector<pixel>{{9, 9, 9}}));
}

// Few colours fit a collision-free table, many go to the general hash: each pixel finds its
// colour's index either way, and a colour not in the table finds -1.
TEST(TollaxApi, LookupFindsEveryColour) {
    for (int count : {3, 256, 5000}) {
        const test_image source = image_with_colours(count);
        const std::string bytes = encode_pnm(source, pnm_encoding::raw_ppm);
        const tollax::image image = tollax::read_image(bytes.data(), bytes.size());
        const auto colours = tollax::take_census(image, count);
        ASSERT_TRUE(colours.has_value()) << count;
        const tollax::colour_lookup lookup(*colours);
        for (int x = 0; x < image.width; ++x) {
            const pixel& p = image.pixels[0][x];
            const int index = lookup.find(p);
            ASSERT_GE(index, 0) << count;
            EXPECT_EQ((*colours)[std::size_t(index)], p) << count;
        }
        EXPECT_EQ(lookup.find(pixel{7, 7, 7}), -1) << count;
    }
}

TEST(TollaxApi, LookupMovesWithItsTable) {
    tollax::colour_lookup first(std::vector<pixel>{{1, 2, 3}, {0, 0, 0}});
    tollax::colour_lookup second(std::move(first));
    EXPECT_EQ(second.find(pixel{0, 0, 0}), 1);
    tollax::colour_lookup third(std::vector<pixel>{{5, 5, 5}});
    third = std::move(second);
    EXPECT_EQ(third.find(pixel{1, 2, 3}), 0);
    EXPECT_EQ(third.find(pixel{5, 5, 5}), -1);
}

} // namespace
