// SPDX-License-Identifier: MIT
// Property: any image that ileafconv converts, read back by ileaf2pnm, gives the input's
// pixels scaled by s * 255 / maxval: a PPM of maxval 255, or at 1 bit per pixel (at most two
// colours) a PBM in which the darker colour is black and the other white. An image of one
// colour is all white, whatever the colour: its raster holds only 0-bits.
#include "child_process.h"
#include "sample_images.h"
#include "test_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>

namespace {

enum class depth_class { two_colours, palette, true_colour };

struct round_trip_case {
    depth_class depth;
    pixval maxval;
};

// Census order: larger 299 R + 587 G + 114 B first, then smaller R, G, B.
bool census_before(const pixel& a, const pixel& b) {
    auto luma = [](const pixel& p) {
        return 299 * std::uint64_t(p.r) + 587 * std::uint64_t(p.g) + 114 * std::uint64_t(p.b);
    };
    return std::make_tuple(luma(b), a.r, a.g, a.b) < std::make_tuple(luma(a), b.r, b.g, b.b);
}

using colour_key = std::tuple<pixval, pixval, pixval>;
colour_key key(const pixel& p) {
    return {p.r, p.g, p.b};
}

// A random image of exactly n distinct colours, each used at least once, in random places.
test_image random_image(std::mt19937& rng, int width, int height, pixval maxval, int n) {
    std::uniform_int_distribution<pixval> sample(0, maxval);
    std::set<colour_key> chosen;
    std::vector<pixel> colours;
    while (int(colours.size()) < n) {
        const pixel p{sample(rng), sample(rng), sample(rng)};
        if (chosen.insert(key(p)).second) colours.push_back(p);
    }
    test_image image{width, height, maxval, colours};
    std::uniform_int_distribution<std::size_t> any(0, colours.size() - 1);
    while (int(image.pixels.size()) < width * height)
        image.pixels.push_back(colours[any(rng)]);
    std::shuffle(image.pixels.begin(), image.pixels.end(), rng);
    return image;
}

test_image image_for(std::mt19937& rng, const round_trip_case& c) {
    const std::uint64_t possible = std::uint64_t(c.maxval + 1) * (c.maxval + 1) * (c.maxval + 1);
    auto between = [&rng](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(rng);
    };
    switch (c.depth) {
    case depth_class::two_colours:
        return random_image(rng, between(1, 40), between(1, 6), c.maxval, between(1, 2));
    case depth_class::palette: {
        const int most = int(std::min<std::uint64_t>(256, possible));
        const int n = between(3, most);
        const int width = between(1, 40);
        const int least_height = (n + width - 1) / width;
        return random_image(rng, width, between(least_height, least_height + 6), c.maxval, n);
    }
    case depth_class::true_colour:
        return random_image(rng, between(17, 40), between(17, 24), c.maxval, between(257, 289));
    }
    return {};
}

// The PNM image ileaf2pnm should write for the image, and the size of the raster ileafconv
// should write for it (every row padded to an even length, nothing after the last row).
struct expectation {
    std::string pnm;
    std::size_t raster_size;
};

expectation expected_for(const test_image& image) {
    std::set<colour_key> distinct;
    for (const pixel& p : image.pixels)
        distinct.insert(key(p));
    const auto width = std::size_t(image.width);
    if (distinct.size() <= 2) {
        // The second colour in census order, if any, is the darker: the 1-bits, black.
        std::vector<pixel> colours;
        for (const pixel& p : image.pixels)
            if (colours.empty() || (colours.size() == 1 && key(p) != key(colours[0])))
                colours.push_back(p);
        std::sort(colours.begin(), colours.end(), census_before);
        test_image bits{image.width, image.height, 1, {}};
        for (const pixel& p : image.pixels)
            bits.pixels.push_back(
                colours.size() == 2 && key(p) == key(colours[1]) ? pixel{0, 0, 0} : pixel{1, 1, 1});
        return {encode_pnm(bits, pnm_encoding::raw_pbm),
                31 + std::size_t(image.height) * ((width + 15) / 16 * 2)};
    }
    auto scale = [&image](pixval s) { return pixval(std::uint64_t(s) * 255 / image.maxval); };
    test_image scaled{image.width, image.height, 255, {}};
    for (const pixel& p : image.pixels)
        scaled.pixels.push_back({scale(p.r), scale(p.g), scale(p.b)});
    const std::size_t padded_width = width + width % 2;
    const std::size_t raster_size = distinct.size() <= 256
                                        ? 31 + 768 + std::size_t(image.height) * padded_width
                                        : 31 + std::size_t(image.height) * 3 * padded_width;
    return {encode_pnm(scaled, pnm_encoding::raw_ppm), raster_size};
}

child::result convert(const std::filesystem::path& input) {
    return child::run({child::program(), input});
}

// Checks what ileafconv made of the image, reads the raster back with ileaf2pnm and checks
// the result; ileaf2pnm reads the raster once from a file and once from a pipe.
void check_round_trip(const child::temp_dir& dir, const child::result& raster,
                      const test_image& image) {
    ASSERT_TRUE(raster.exited_with(0)) << raster.describe() << "\n" << raster.err;
    const expectation expected = expected_for(image);
    EXPECT_EQ(raster.out.size(), expected.raster_size);

    const auto raster_file = dir.write("raster", raster.out);
    const child::result from_file = child::run({child::decoder_program(), raster_file});
    ASSERT_TRUE(from_file.exited_with(0)) << from_file.describe() << "\n" << from_file.err;
    EXPECT_EQ(from_file.err, "");
    EXPECT_TRUE(from_file.out == expected.pnm)
        << "ileaf2pnm wrote " << from_file.out.size() << " bytes, expected " << expected.pnm.size()
        << "; first difference at byte "
        << std::mismatch(from_file.out.begin(), from_file.out.end(), expected.pnm.begin(),
                         expected.pnm.end())
                   .first -
               from_file.out.begin();
    const child::result from_pipe =
        child::run({child::decoder_program()}, {.piped_input = raster.out});
    ASSERT_TRUE(from_pipe.exited_with(0)) << from_pipe.describe() << "\n" << from_pipe.err;
    EXPECT_TRUE(from_pipe.out == from_file.out) << "the pipe gives another image than the file";
}

class RoundTrip : public testing::TestWithParam<round_trip_case> {};

TEST_P(RoundTrip, DecodesToTheScaledInput) {
    const round_trip_case& c = GetParam();
    std::mt19937 rng(c.maxval * 3 + unsigned(c.depth));
    const pnm_encoding encodings[] = {pnm_encoding::raw_ppm, pnm_encoding::plain_ppm,
                                      pnm_encoding::pam_rgb};
    child::temp_dir dir;
    for (int round = 0; round < 6; ++round) {
        const test_image image = image_for(rng, c);
        SCOPED_TRACE("round " + std::to_string(round) + ": " + std::to_string(image.width) + " x " +
                     std::to_string(image.height));
        const auto input = dir.write("image", encode_pnm(image, encodings[round % 3]));
        check_round_trip(dir, convert(input), image);
        if (HasFatalFailure()) return;
    }
}

std::vector<round_trip_case> all_cases() {
    std::vector<round_trip_case> cases;
    for (pixval maxval : {1u, 15u, 255u, 1000u, 65535u})
        for (depth_class depth :
             {depth_class::two_colours, depth_class::palette, depth_class::true_colour})
            if (!(depth == depth_class::true_colour && maxval == 1)) // 8 colours at most
                cases.push_back({depth, maxval});
    return cases;
}

std::string case_name(const testing::TestParamInfo<round_trip_case>& info) {
    static const char* const names[] = {"two_colours", "palette", "true_colour"};
    return std::string(names[int(info.param.depth)]) + "_maxval_" +
           std::to_string(info.param.maxval);
}

INSTANTIATE_TEST_SUITE_P(Program, RoundTrip, testing::ValuesIn(all_cases()), case_name);

// A raster that ileafconv made from an image of maxval 255 is an image that ileafconv reads:
// written again, from a file and from a pipe, it is the same raster byte for byte.
TEST(RoundTrip, RasterWrittenAgainIsTheSame) {
    std::mt19937 rng(31);
    child::temp_dir dir;
    const struct {
        depth_class depth;
        char bits_per_pixel;
    } depths[] = {
        {depth_class::two_colours, 1}, {depth_class::palette, 8}, {depth_class::true_colour, 24}};
    for (const auto& d : depths) {
        for (int round = 0; round < 3; ++round) {
            const test_image image = image_for(rng, {d.depth, 255});
            SCOPED_TRACE(std::to_string(d.bits_per_pixel) + " bits, round " +
                         std::to_string(round) + ": " + std::to_string(image.width) + " x " +
                         std::to_string(image.height));
            const child::result raster =
                convert(dir.write("image", encode_pnm(image, pnm_encoding::raw_ppm)));
            ASSERT_TRUE(raster.exited_with(0)) << raster.describe() << "\n" << raster.err;
            ASSERT_GT(raster.out.size(), 23u);
            EXPECT_EQ(raster.out[23], d.bits_per_pixel);
            const child::result from_file = convert(dir.write("image.leaf", raster.out));
            ASSERT_TRUE(from_file.exited_with(0)) << from_file.describe() << "\n" << from_file.err;
            EXPECT_TRUE(from_file.out == raster.out) << "from a file";
            const child::result from_pipe =
                child::run({child::program()}, {.piped_input = raster.out});
            ASSERT_TRUE(from_pipe.exited_with(0)) << from_pipe.describe() << "\n" << from_pipe.err;
            EXPECT_TRUE(from_pipe.out == raster.out) << "from a pipe";
        }
    }
}

// The image as the library reads it: the expectation of a file made elsewhere.
test_image read_with_library(const std::filesystem::path& file) {
    std::FILE* input = pm_openr(file.c_str());
    test_image image;
    const pixel_grid grid = ppm_readppm(input, &image.width, &image.height, &image.maxval);
    pm_close(input);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            image.pixels.push_back(grid[std::size_t(y)][x]);
    return image;
}

// Edges of the sizes and colour counts.
TEST(RoundTrip, SampleImages) {
    const struct {
        const char* name;
        test_image image;
    } samples[] = {
        {"no_pixels", image_with_colours(0)},
        {"zero_height", {5, 0, 255, {}}},
        {"one_colour_is_white", {17, 2, 255, std::vector<pixel>(34, pixel{0, 0, 0})}},
        {"two_colours", image_with_colours(2)},
        {"three_colours", image_with_colours(3)},
        {"256_colours", image_with_colours(256)},
        {"257_colours", image_with_colours(257)},
    };
    child::temp_dir dir;
    for (const auto& sample : samples) {
        SCOPED_TRACE(sample.name);
        const auto input = dir.write("image", encode_pnm(sample.image, pnm_encoding::raw_ppm));
        check_round_trip(dir, convert(input), sample.image);
    }
    for (pixval maxval : {255u, 65535u}) {
        SCOPED_TRACE("random samples, maxval " + std::to_string(maxval));
        const test_image image = random_colours(33, 9, maxval, maxval);
        const auto input = dir.write("random", encode_pnm(image, pnm_encoding::raw_ppm));
        check_round_trip(dir, convert(input), image);
    }
}

// Every seed of the fuzzer's corpus that ileafconv converts, in every PNM variant it reads.
TEST(RoundTrip, FuzzSeeds) {
    if (!child::in_path("python3")) GTEST_SKIP() << "python3 is not installed";
    child::temp_dir dir;
    const auto seeds = dir.path() / "seeds";
    const child::result made =
        child::run({"python3", ILEAFCONV_SOURCE_DIR "/fuzz/make-corpus", seeds});
    ASSERT_TRUE(made.exited_with(0)) << made.describe() << "\n" << made.err;
    int converted = 0;
    for (const auto& entry : std::filesystem::directory_iterator(seeds)) {
        SCOPED_TRACE(entry.path().filename().string());
        const child::result raster = convert(entry.path());
        if (!raster.exited_with(0)) continue;
        ++converted;
        check_round_trip(dir, raster, read_with_library(entry.path()));
    }
    EXPECT_GT(converted, 50) << "most seeds are valid images";
}

} // namespace
