// SPDX-License-Identifier: MIT
// The colour census (order and limit) and the colour lookup built from its table, each
// through both of the library's interfaces: the operations ppm_*, which the program uses, and
// those of namespace tollax.
#include "test_image.h"

#include <tollax/tollax.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

// ppm_computecolorhist's census: the table as a vector (nothing when there is no table) and the
// count.
struct census {
    bool has_table = false;
    std::vector<pixel> colours;
    int count = -1;
};

census take(const test_image& image, int limit) {
    const pixel_grid grid = grid_of(image);
    census result;
    colorhist_vector table =
        ppm_computecolorhist(grid, image.width, image.height, limit, &result.count);
    result.has_table = table != nullptr;
    if (table != nullptr) {
        for (int i = 0; i < result.count; ++i)
            result.colours.push_back(table[i].color);
        ppm_freecolorhist(table);
    }
    // tollax::take_census gives the same table, or nothing where there is none.
    const std::optional<std::vector<pixel>> taken =
        tollax::take_census(grid, image.width, image.height, limit);
    EXPECT_EQ(taken, result.has_table ? std::optional(result.colours) : std::nullopt)
        << "tollax::take_census";
    return result;
}

// Any fixed order of colours, to enumerate or compare sets of them.
bool by_samples(const pixel& a, const pixel& b) {
    return std::tie(a.r, a.g, a.b) < std::tie(b.r, b.g, b.b);
}

test_image row_of(std::vector<pixel> pixels, pixval maxval) {
    const int width = int(pixels.size());
    return {width, 1, maxval, std::move(pixels)};
}

// ---- order ----

struct order_case {
    const char* name;
    pixval maxval;
    std::vector<pixel> expected; // census order; the image holds these colours in other orders
};

class CensusOrder : public testing::TestWithParam<order_case> {};

TEST_P(CensusOrder, IsBrightestFirstThenByRedGreenBlue) {
    const order_case& c = GetParam();
    std::vector<pixel> pixels = c.expected;
    // Every arrangement of the colours, each repeated, gives the same table.
    std::sort(pixels.begin(), pixels.end(), by_samples);
    do {
        std::vector<pixel> repeated = pixels;
        repeated.insert(repeated.end(), pixels.rbegin(), pixels.rend());
        const census result = take(row_of(repeated, c.maxval), 256);
        ASSERT_TRUE(result.has_table);
        ASSERT_EQ(result.count, int(c.expected.size()));
        ASSERT_EQ(result.colours, c.expected);
    } while (std::next_permutation(pixels.begin(), pixels.end(), by_samples));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Census, CensusOrder,
    testing::Values(
        // 299 R + 587 G + 114 B: white 255000, green 149685, red 76245, blue 29070, black 0.
        order_case{"by_luma", 255,
                   {{255, 255, 255}, {0, 255, 0}, {255, 0, 0}, {0, 0, 255}, {0, 0, 0}}},
        // Two colours: the darker comes second, so at 1 bit per pixel it becomes the 1-bits.
        order_case{"darker_of_two_second", 255, {{200, 200, 200}, {10, 10, 10}}},
        order_case{"pbm_white_before_black", 1, {{1, 1, 1}, {0, 0, 0}}},
        // All three have luma 175513: ties go by red, then green, ascending.
        order_case{"luma_ties_by_red_then_green", 1000, {{0, 185, 587}, {0, 299, 0}, {587, 0, 0}}},
        // The luma of the samples as read, beyond 8 bits: 65535 G outweighs 65535 R.
        order_case{"sixteen_bit_samples", 65535,
                   {{0, 65535, 0}, {65535, 0, 0}, {0, 0, 65535}, {0, 0, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// ---- limit ----

struct limit_case {
    const char* name;
    int colours; // distinct colours in the image
    int limit;
    bool has_table;
    int count;
};

class CensusLimit : public testing::TestWithParam<limit_case> {};

TEST_P(CensusLimit, GivesATableUpToTheLimitAndOtherwiseLimitPlusOne) {
    const limit_case& c = GetParam();
    const census result = take(image_with_colours(c.colours), c.limit);
    EXPECT_EQ(result.has_table, c.has_table);
    EXPECT_EQ(result.count, c.count);
    if (c.has_table) {
        std::vector<pixel> expected = image_with_colours(c.colours).pixels;
        std::vector<pixel> found = result.colours;
        std::sort(expected.begin(), expected.end(), by_samples);
        std::sort(found.begin(), found.end(), by_samples);
        EXPECT_EQ(found, expected);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Census, CensusLimit,
                         testing::Values(limit_case{"exactly_256", 256, 256, true, 256},
                                         limit_case{"one_beyond_256", 257, 256, false, 257},
                                         limit_case{"far_beyond_256", 5000, 256, false, 257},
                                         limit_case{"three_with_limit_2", 3, 2, false, 3},
                                         limit_case{"one_colour", 1, 256, true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// The census goes through the pixels in blocks; a colour first seen anywhere in a block, or
// in the pixels after the last whole block, counts, and so does one beyond the limit.
class CensusPosition : public testing::TestWithParam<int> {};

TEST_P(CensusPosition, FindsAColourFirstSeenThere) {
    const int position = GetParam();
    const pixel common{10, 20, 30};
    const pixel rare{0, 0, 0};
    test_image image{200, 1, 255, std::vector<pixel>(200, common)};
    image.pixels[std::size_t(position)] = rare;
    const census two = take(image, 2);
    ASSERT_TRUE(two.has_table);
    EXPECT_EQ(two.colours, (std::vector<pixel>{common, rare}));
    const census one = take(image, 1);
    EXPECT_FALSE(one.has_table);
    EXPECT_EQ(one.count, 2);
}

INSTANTIATE_TEST_SUITE_P(Census, CensusPosition, testing::Values(1, 63, 64, 127, 128, 199));

// Colours of samples beyond 16 bits (which a caller of the library may store in the grid) are
// colours like any other, and so are more colours than a collision-free table holds.
TEST(Census, CountsSamplesBeyondSixteenBitsAsTheirOwnColours) {
    const std::vector<pixel> colours{{0, 0, 1}, {65536, 0, 0}, {0, 1 << 20, 0}, {0, 16, 0}};
    const census result = take(
        row_of({colours[0], colours[1], colours[0], colours[2], colours[3], colours[1]}, 1 << 21),
        256);
    ASSERT_TRUE(result.has_table);
    // By luma: 587 << 20 G, 299 * 65536 R, 587 * 16 G, 114 B.
    EXPECT_EQ(result.colours, (std::vector<pixel>{colours[2], colours[1], colours[3], colours[0]}));
}

TEST(Census, CountsMoreColoursThanASlotTableHolds) {
    // 20000 colours, each twice, with a limit above and one below their number.
    const test_image once = image_with_colours(20000);
    test_image image = once;
    image.pixels.insert(image.pixels.end(), once.pixels.rbegin(), once.pixels.rend());
    image.width *= 2;
    const census result = take(image, 30000);
    ASSERT_TRUE(result.has_table);
    ASSERT_EQ(result.count, 20000);
    std::vector<pixel> expected = once.pixels;
    std::vector<pixel> found = result.colours;
    std::sort(expected.begin(), expected.end(), by_samples);
    std::sort(found.begin(), found.end(), by_samples);
    EXPECT_EQ(found, expected);
    const census limited = take(image, 19999);
    EXPECT_FALSE(limited.has_table);
    EXPECT_EQ(limited.count, 20000);
}

TEST(Census, RepeatsOfAColourAreOneColour) {
    // 256 colours, each seen 3 times and never next to itself.
    test_image image = image_with_colours(256);
    std::vector<pixel> once = image.pixels;
    for (int round = 0; round < 2; ++round)
        image.pixels.insert(image.pixels.end(), once.begin(), once.end());
    image.width = 256 * 3;
    const census result = take(image, 256);
    EXPECT_TRUE(result.has_table);
    EXPECT_EQ(result.count, 256);
}

// Black's slot in a collision-free table is fixed; {0, 0, 7037} hashes to it in the first
// table tried. Black seen again must not be counted again.
TEST(Census, CountsBlackOnceBesideAColourThatHashesToBlacksSlot) {
    const pixel shared{0, 0, 7037};
    const pixel black{0, 0, 0};
    const census result = take(row_of({shared, black, black, shared, black}, 65535), 256);
    ASSERT_TRUE(result.has_table);
    EXPECT_EQ(result.colours, (std::vector<pixel>{shared, black}));
}

TEST(Census, TakeCensusGivesNothingBeyondTheLimit) {
    const test_image image = image_with_colours(257);
    const pixel_grid grid = grid_of(image);
    EXPECT_FALSE(tollax::take_census(grid, image.width, image.height, 256).has_value());
    const auto at_limit = tollax::take_census(grid, 256, 1, 256);
    ASSERT_TRUE(at_limit.has_value());
    EXPECT_EQ(at_limit->size(), 256u);
}

struct empty_case {
    const char* name;
    int width, height;
};

class EmptyImage : public testing::TestWithParam<empty_case> {};

TEST_P(EmptyImage, GivesATableOfNoColours) {
    const test_image image{GetParam().width, GetParam().height, 255, {}};
    const census result = take(image, 256);
    EXPECT_TRUE(result.has_table);
    EXPECT_EQ(result.count, 0);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Census, EmptyImage,
                         testing::Values(empty_case{"zero_by_zero", 0, 0},
                                         empty_case{"width_0", 0, 5}, empty_case{"height_0", 5, 0}),
                         [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// ---- lookup ----

std::vector<colorhist_item> table_of(const std::vector<pixel>& colours) {
    std::vector<colorhist_item> table;
    for (const pixel& p : colours)
        table.push_back({p});
    return table;
}

std::vector<pixel> colours_of(colorhist_vector table, int count) {
    std::vector<pixel> colours;
    for (int i = 0; i < count; ++i)
        colours.push_back(table[i].color);
    return colours;
}

// The lookup of a colour table through both interfaces: ppm_colorhisttocolorhash's and
// tollax::colour_lookup. find() gives the index that ppm_lookupcolor answers, and fails the
// test where the colour_lookup answers another.
class both_lookups {
  public:
    both_lookups(colorhist_vector table, int count)
        : table_(ppm_colorhisttocolorhash(table, count)), lookup_(colours_of(table, count)) {}
    explicit both_lookups(const std::vector<pixel>& colours)
        : table_(ppm_colorhisttocolorhash(table_of(colours).data(), int(colours.size()))),
          lookup_(colours) {}
    both_lookups(const both_lookups&) = delete;
    both_lookups& operator=(const both_lookups&) = delete;
    ~both_lookups() { ppm_freecolorhash(table_); }

    int find(const pixel& p) const {
        const int index = ppm_lookupcolor(table_, &p);
        EXPECT_EQ(lookup_.find(p), index) << "tollax::colour_lookup for " << p;
        return index;
    }

  private:
    colorhash_table table_;
    tollax::colour_lookup lookup_;
};

// Colours that differ in one sample only, in each sample, and a large one.
std::vector<pixel> lookup_colours() {
    std::vector<pixel> colours;
    for (pixval k = 0; k < 85; ++k) {
        colours.push_back({k, 0, 1});
        colours.push_back({1, k, 0});
        colours.push_back({0, 1, k});
    }
    colours.push_back({65535, 65535, 65535});
    return colours;
}

TEST(Lookup, AnswersEveryColourOfTheTableWithItsIndex) {
    const std::vector<pixel> colours = lookup_colours();
    ASSERT_EQ(colours.size(), 256u);
    const both_lookups lookup(colours);
    // In table order, in reverse, and each colour twice in a row.
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(lookup.find(colours[std::size_t(i)]), i);
    for (int i = 255; i >= 0; --i) {
        ASSERT_EQ(lookup.find(colours[std::size_t(i)]), i);
        ASSERT_EQ(lookup.find(colours[std::size_t(i)]), i);
    }
}

TEST(Lookup, AnswersAColourNotInTheTableWithMinusOne) {
    const std::vector<pixel> colours{{1, 2, 3}, {3, 2, 1}};
    const both_lookups lookup(colours);
    const pixel absent{2, 2, 2};
    const pixel zero{0, 0, 0};
    EXPECT_EQ(lookup.find(zero), -1);
    EXPECT_EQ(lookup.find(absent), -1);
    EXPECT_EQ(lookup.find(colours[1]), 1);
    EXPECT_EQ(lookup.find(absent), -1);
    EXPECT_EQ(lookup.find(colours[0]), 0);

    const both_lookups empty(nullptr, 0);
    EXPECT_EQ(empty.find(zero), -1);
}

// 256 colours alike in two samples fill a quarter of the lookup's slots: a lookup that
// compared only the other two samples would take a colour for any of them that it meets.
TEST(Lookup, TellsColoursThatDifferInOneSampleOnly) {
    for (int sample = 0; sample < 3; ++sample) {
        auto colour = [sample](pixval v) {
            pixel p{7, 7, 7};
            (sample == 0 ? p.r : sample == 1 ? p.g : p.b) = v;
            return p;
        };
        std::vector<pixel> colours;
        for (pixval v = 0; v < 256; ++v)
            colours.push_back(colour(v));
        const both_lookups lookup(colours);
        for (pixval v = 0; v < 256; ++v) {
            const pixel present = colour(v);
            ASSERT_EQ(lookup.find(present), int(v)) << "sample " << sample;
        }
        for (pixval v = 256; v < 2048; ++v) {
            const pixel absent = colour(v);
            ASSERT_EQ(lookup.find(absent), -1) << "sample " << sample << " " << v;
        }
    }
}

TEST(Lookup, AgreesWithTheCensusTable) {
    const test_image image = image_with_colours(256);
    const pixel_grid grid = grid_of(image);
    int count = 0;
    colorhist_vector table = ppm_computecolorhist(grid, image.width, 1, 256, &count);
    ASSERT_NE(table, nullptr);
    const both_lookups lookup(table, count);
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(lookup.find(table[i].color), i);
    ppm_freecolorhist(table);
}

TEST(Lookup, AnswersBlackBesideAColourThatHashesToBlacksSlot) {
    const pixel shared{0, 0, 7037};
    const pixel black{0, 0, 0};
    const both_lookups lookup(std::vector<pixel>{shared, black});
    EXPECT_EQ(lookup.find(black), 1);
    EXPECT_EQ(lookup.find(shared), 0);
}

// Random images against a set of their colours: the census finds each colour once, and the
// lookup built from its table answers every pixel with its colour's index. Black is in every
// image, and with up to 256 colours some image puts a colour in black's slot.
TEST(Lookup, AgreesWithAnOracleOnRandomImages) {
    std::mt19937 random(2026);
    for (int trial = 0; trial < 2000; ++trial) {
        const pixval maxval = trial % 2 == 0 ? 255 : 65535;
        test_image image = row_of({}, maxval);
        const int colours_drawn = 1 + int(random() % 255);
        auto sample = [&] { return pixval(random() % (maxval + 1)); };
        for (int i = 0; i < colours_drawn; ++i)
            image.pixels.push_back({sample(), sample(), sample()});
        image.pixels.push_back({0, 0, 0});
        std::shuffle(image.pixels.begin(), image.pixels.end(), random);
        image.width = int(image.pixels.size());
        std::set<std::tuple<pixval, pixval, pixval>> distinct;
        for (const pixel& p : image.pixels)
            distinct.emplace(p.r, p.g, p.b);

        const census result = take(image, 256);
        ASSERT_TRUE(result.has_table) << "trial " << trial;
        ASSERT_EQ(result.colours.size(), distinct.size()) << "trial " << trial;
        const both_lookups lookup(result.colours);
        for (const pixel& p : image.pixels) {
            const int index = lookup.find(p);
            ASSERT_TRUE(index >= 0 && index < result.count) << "trial " << trial;
            ASSERT_EQ(result.colours[std::size_t(index)], p) << "trial " << trial;
        }
    }
}

TEST(Lookup, KeepsSamplesBeyondSixteenBitsApart) {
    // Each wide colour differs from a narrow one in bits a 48-bit packing would lose.
    const std::vector<pixel> narrow{{0, 0, 1}, {0, 16, 0}};
    const std::vector<pixel> wide{{65536, 0, 0}, {0, 1 << 20, 0}};
    const both_lookups narrow_only(narrow);
    EXPECT_EQ(narrow_only.find(wide[0]), -1);
    EXPECT_EQ(narrow_only.find(wide[1]), -1);
    EXPECT_EQ(narrow_only.find(narrow[1]), 1);
    const both_lookups both(std::vector<pixel>{narrow[0], wide[0], narrow[1], wide[1]});
    const pixel absent{65536, 0, 1};
    EXPECT_EQ(both.find(narrow[0]), 0);
    EXPECT_EQ(both.find(wide[0]), 1);
    EXPECT_EQ(both.find(narrow[1]), 2);
    EXPECT_EQ(both.find(wide[1]), 3);
    EXPECT_EQ(both.find(absent), -1);
}

TEST(Lookup, AnswersMoreColoursThanASlotTableHolds) {
    // 40000 colours, black first; and the same without black.
    const std::vector<pixel> colours = image_with_colours(40000).pixels;
    const both_lookups lookup(colours);
    for (std::size_t i = 0; i < colours.size(); ++i)
        ASSERT_EQ(lookup.find(colours[i]), int(i));
    const pixel absent{0, 0, 1};
    EXPECT_EQ(lookup.find(absent), -1);
    const both_lookups without_black(std::vector<pixel>(colours.begin() + 1, colours.end()));
    EXPECT_EQ(without_black.find(colours[0]), -1);
    EXPECT_EQ(without_black.find(colours[1]), 0);
    EXPECT_EQ(without_black.find(colours[39999]), 39998);
}

} // namespace
