// Property: any image, converted by ileafconv and read back by the test decoder, gives the
// input's colours scaled by s * 255 / maxval, at the depth its colour count calls for.
#include "child_process.h"
#include "interleaf_decoder.h"
#include "test_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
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

std::uint32_t scaled_colour(const pixel& p, pixval maxval) {
    auto scale = [maxval](pixval s) { return std::uint32_t(std::uint64_t(s) * 255 / maxval); };
    return scale(p.r) << 16 | scale(p.g) << 8 | scale(p.b);
}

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

int expected_depth(depth_class depth) {
    return depth == depth_class::two_colours ? 1 : depth == depth_class::palette ? 8 : 24;
}

void check_round_trip(const test_image& image, const interleaf_raster& raster, depth_class depth) {
    ASSERT_EQ(raster.width, image.width);
    ASSERT_EQ(raster.height, image.height);
    ASSERT_EQ(raster.bits_per_pixel, expected_depth(depth));

    std::map<colour_key, pixel> distinct;
    for (const pixel& p : image.pixels)
        distinct.emplace(key(p), p);
    std::vector<pixel> census;
    for (const auto& entry : distinct)
        census.push_back(entry.second);
    std::sort(census.begin(), census.end(), census_before);

    if (depth == depth_class::two_colours) {
        // Bit 0 for the first colour in census order (the brighter), 1 for the other.
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                ASSERT_EQ(raster.value(x, y), key(image.at(x, y)) == key(census[0]) ? 0u : 1u)
                    << "pixel " << x << "," << y;
        return;
    }
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            ASSERT_EQ(raster.colour(x, y), scaled_colour(image.at(x, y), image.maxval))
                << "pixel " << x << "," << y;
    if (depth == depth_class::palette) {
        // The palette lists the colours in census order, and each pixel names its own.
        ASSERT_EQ(raster.colour_count, int(census.size()));
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const auto index = std::size_t(raster.value(x, y));
                ASSERT_LT(index, census.size());
                ASSERT_EQ(key(census[index]), key(image.at(x, y))) << "pixel " << x << "," << y;
            }
    }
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
        const pnm_encoding encoding = encodings[round % 3];
        SCOPED_TRACE("round " + std::to_string(round) + ": " + std::to_string(image.width) + " x " +
                     std::to_string(image.height));
        const child::result result = child::run(
            {child::program()}, {.input = dir.write("image", encode_pnm(image, encoding))});
        ASSERT_TRUE(result.exited_with(0)) << result.describe() << "\n" << result.err;
        check_round_trip(image, decode_interleaf(result.out), c.depth);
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

} // namespace
