// SPDX-License-Identifier: MIT
// tollax::reduce_colours and tollax::make_grey: the colour count, the palette the pixels come
// from, the error against the original, images left as they are, and the same result on every
// run and however many cores do the work.
#include "test_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <sched.h>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Red grows to the right, green downwards, blue stays: as many colours as pixels.
test_image gradient(int width, int height) {
    test_image image{width, height, 255, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.pixels.push_back(
                {pixval(x * 255 / (width - 1)), pixval(y * 255 / (height - 1)), 100});
    return image;
}

// A smooth shading from blue to orange under grain of up to +-12 in each sample, as a photo's.
test_image photo_patch(int width, int height) {
    test_image image{width, height, 255, {}};
    std::uint32_t state = 12345;
    auto grain = [&state] {
        state = state * 1664525u + 1013904223u;
        return int(state >> 24) % 25 - 12;
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int across = 30 + 190 * x / width;
            const int down = 60 * y / height;
            image.pixels.push_back({pixval(std::clamp(across + down + grain(), 0, 255)),
                                    pixval(std::clamp(across * 3 / 4 + 20 + grain(), 0, 255)),
                                    pixval(std::clamp(210 - across / 2 + down + grain(), 0, 255))});
        }
    return image;
}

// Grey levels across, at 16 bits: 1024 levels, more than any palette.
test_image grey_ramp_16_bits() {
    test_image image{1024, 4, 65535, {}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 1024; ++x)
            image.pixels.push_back({pixval(x * 64), pixval(x * 64), pixval(x * 64)});
    return image;
}

struct reduced {
    std::vector<pixel> pixels;
    std::vector<pixel> palette;
    pixval maxval;
};

reduced reduce(const test_image& image, tollax::colour_reduction how) {
    tollax::image picture{grid_of(image), image.width, image.height, image.maxval};
    reduced result;
    result.palette = tollax::reduce_colours(picture, how);
    result.pixels = pixels_of(picture);
    result.maxval = picture.maxval;
    return result;
}

// The mean squared error of the result against the image, in samples scaled to 8 bits.
double squared_error(const test_image& image, const reduced& result) {
    double sum = 0;
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        const pixel& a = image.pixels[i];
        const pixel& b = result.pixels[i];
        for (auto [s, t] : {std::pair{a.r, b.r}, {a.g, b.g}, {a.b, b.b}}) {
            const double d = double(s * 255 / image.maxval) - double(t * 255 / result.maxval);
            sum += d * d;
        }
    }
    return sum / (3.0 * double(image.pixels.size()));
}

struct reduction_case {
    const char* name;
    std::function<test_image()> image;
    tollax::colour_reduction how;
};

class Reduction : public testing::TestWithParam<reduction_case> {};
// The cases without dithering, whose pixels must each get their nearest palette colour.
class UnditheredReduction : public Reduction {};

TEST_P(Reduction, GivesAtMostThatManyColoursAllFromThePalette) {
    const reduction_case& c = GetParam();
    const test_image image = c.image();
    const reduced result = reduce(image, c.how);
    EXPECT_LE(result.palette.size(), std::size_t(c.how.max_colours));
    EXPECT_GE(result.palette.size(), 2u);
    for (const pixel& p : result.pixels)
        ASSERT_NE(std::find(result.palette.begin(), result.palette.end(), p), result.palette.end())
            << p << " is not in the palette";
    tollax::image picture{grid_of({image.width, image.height, result.maxval, result.pixels}),
                          image.width, image.height, result.maxval};
    EXPECT_TRUE(tollax::take_census(picture, c.how.max_colours).has_value());
    EXPECT_EQ(result.maxval, 255u);
}

// Without dither each pixel gets the palette colour nearest to its own, by the squared distance
// in 8-bit samples.
TEST_P(UnditheredReduction, GivesEachPixelItsNearestColour) {
    const reduction_case& c = GetParam();
    const test_image image = c.image();
    const reduced result = reduce(image, c.how);
    auto distance = [](const pixel& a, const pixel& b) {
        const int d[3] = {int(a.r) - int(b.r), int(a.g) - int(b.g), int(a.b) - int(b.b)};
        return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    };
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        const pixel& p = image.pixels[i];
        const pixel wanted{p.r * 255 / image.maxval, p.g * 255 / image.maxval,
                           p.b * 255 / image.maxval};
        int least = INT_MAX;
        for (const pixel& q : result.palette)
            least = std::min(least, distance(q, wanted));
        ASSERT_EQ(distance(result.pixels[i], wanted), least) << "pixel " << i << ": " << p;
    }
}

TEST_P(Reduction, IsTheSameOnEveryRun) {
    const reduction_case& c = GetParam();
    const test_image image = c.image();
    const reduced first = reduce(image, c.how);
    const reduced second = reduce(image, c.how);
    EXPECT_EQ(first.palette, second.palette);
    EXPECT_TRUE(first.pixels == second.pixels);
}

// clang-format off
const reduction_case reduction_cases[] = {
    reduction_case{"gradient_256", [] { return gradient(64, 48); }, {256, false}},
    reduction_case{"gradient_16_dithered", [] { return gradient(64, 48); }, {16, true}},
    reduction_case{"photo_256_dithered", [] { return photo_patch(96, 64); }, {256, true}},
    reduction_case{"photo_16", [] { return photo_patch(96, 64); }, {16, false}},
    reduction_case{"photo_2", [] { return photo_patch(96, 64); }, {2, false}},
    reduction_case{"grey_ramp_16_bits_100", grey_ramp_16_bits, {100, false}},
    reduction_case{"grey_ramp_16_bits_2_dithered", grey_ramp_16_bits, {2, true}},
    // A megapixel in fewer rows than the dithering has bands: some bands are empty.
    reduction_case{"four_long_rows_dithered", [] { return photo_patch(1 << 18, 4); }, {16, true}},
};
// clang-format on

std::vector<reduction_case> undithered_cases() {
    std::vector<reduction_case> cases;
    for (const reduction_case& c : reduction_cases)
        if (!c.how.dither) cases.push_back(c);
    return cases;
}

std::string case_name(const testing::TestParamInfo<reduction_case>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Images, Reduction, testing::ValuesIn(reduction_cases), case_name);
INSTANTIATE_TEST_SUITE_P(Images, UnditheredReduction, testing::ValuesIn(undithered_cases()),
                         case_name);

// The gradient drawn in k x k colours, k levels of red and of green each in the middle of its
// range, is a palette of fewer colours than n: the quantizer's must do better.
TEST(Reduction, GradientErrorIsBelowThatOfAUniformPalette) {
    const test_image image = gradient(64, 48);
    for (int n : {20, 72, 250}) {
        int levels = 1;
        while ((levels + 1) * (levels + 1) <= n)
            ++levels;
        test_image uniform = image;
        for (pixel& p : uniform.pixels) {
            const auto middle = [levels](pixval s) {
                const int step = (256 + levels - 1) / levels;
                return pixval(std::min(255, int(s) / step * step + step / 2));
            };
            p = {middle(p.r), middle(p.g), p.b};
        }
        const double uniform_error = squared_error(image, {uniform.pixels, {}, 255});
        const double error = squared_error(image, reduce(image, {n, false}));
        EXPECT_LT(error, uniform_error) << n << " colours";
    }
}

TEST(Reduction, ImageWithinTheCountIsLeftAsItIs) {
    const test_image image = image_with_colours(12);
    for (tollax::colour_reduction how :
         {tollax::colour_reduction{12, false}, tollax::colour_reduction{256, true}}) {
        test_image at_maxval_1023 = image;
        at_maxval_1023.maxval = 1023;
        const reduced result = reduce(at_maxval_1023, how);
        EXPECT_TRUE(result.pixels == image.pixels);
        EXPECT_EQ(result.maxval, 1023u);
        tollax::image picture{grid_of(image), image.width, image.height, 1023};
        EXPECT_EQ(result.palette, *tollax::take_census(picture, 256));
    }
}

// The work is shared with a second core where there is one: the result must not depend on it.
// From a megapixel on, the dithering works on several bands of rows at once on each core.
TEST(Reduction, IsTheSameOnOneCoreAsOnTwo) {
    const test_image small = photo_patch(640, 480);
    const test_image large = photo_patch(1024, 1024);
    const std::pair<const test_image*, tollax::colour_reduction> cases[] = {
        {&small, {256, false}}, {&small, {256, true}}, {&large, {16, true}}};
    for (const auto& one_case : cases) {
        const test_image* image = one_case.first;
        const tollax::colour_reduction how = one_case.second;
        const reduced shared = reduce(*image, how);
        reduced alone;
        std::thread one_core([&] {
            cpu_set_t cores;
            CPU_ZERO(&cores);
            ASSERT_EQ(sched_getaffinity(0, sizeof cores, &cores), 0);
            for (int core = 0; core < CPU_SETSIZE; ++core)
                if (CPU_ISSET(core, &cores)) {
                    CPU_ZERO(&cores);
                    CPU_SET(core, &cores);
                    break;
                }
            ASSERT_EQ(sched_setaffinity(0, sizeof cores, &cores), 0);
            alone = reduce(*image, how);
        });
        one_core.join();
        EXPECT_EQ(shared.palette, alone.palette) << image->width << " dither " << how.dither;
        EXPECT_TRUE(shared.pixels == alone.pixels) << image->width << " dither " << how.dither;
    }
}

TEST(Reduction, CountOutsideTwoTo256IsRefused) {
    for (int n : {-1, 0, 1, 257}) {
        tollax::image picture{grid_of(image_with_colours(300)), 300, 1, 255};
        EXPECT_THROW(tollax::reduce_colours(picture, {n, false}), std::invalid_argument) << n;
    }
}

struct grey_case {
    pixel colour;
    pixval maxval;
    pixval grey;
    pixval maxval_after;
};

// (299 R + 587 G + 114 B) / 1000, rounded; scaled to 255 above 8 bits.
TEST(Grey, IsTheCensusBrightnessRounded) {
    for (const grey_case& c :
         std::vector<grey_case>{{{255, 0, 0}, 255, 76, 255},  // 76.245
                                {{0, 255, 0}, 255, 150, 255}, // 149.685
                                {{0, 0, 255}, 255, 29, 255},  // 29.07
                                {{10, 20, 30}, 255, 18, 255}, // 18.15
                                {{1, 1, 1}, 1, 1, 1},         // a PBM's white stays 1 of maxval 1
                                {{7, 3, 0}, 15, 4, 15},       // 3.854, at maxval 15
                                {{65535, 65535, 65535}, 65535, 255, 255},
                                {{1000, 2000, 3000}, 65535, 7, 255}}) { // 1815 * 255 / 65535 = 7.06
        test_image image{1, 1, c.maxval, {c.colour}};
        tollax::image picture{grid_of(image), 1, 1, c.maxval};
        tollax::make_grey(picture);
        EXPECT_EQ(pixels_of(picture)[0], (pixel{c.grey, c.grey, c.grey})) << c.colour;
        EXPECT_EQ(picture.maxval, c.maxval_after) << c.colour;
    }
}

} // namespace
