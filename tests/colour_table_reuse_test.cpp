// SPDX-License-Identifier: MIT
// A colour table leaves its block of slots to the next table of its thread, which must find it
// as new: whatever the table before it held, and however it ended (a lookup, a census, one
// whose colours went to the general hash, one stopped by its limit), the next lookup answers
// -1 for every colour it lacks, black too, and the next census counts only its own image.
#include "test_image.h"

#include <tollax/tollax.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

// Colours that no other set shares: the set's number is in the blue sample.
std::vector<pixel> colour_set(int count, pixval set) {
    std::vector<pixel> colours;
    for (int i = 0; i < count; ++i)
        colours.push_back({pixval(i % 256), pixval(i / 256), 10 + set});
    return colours;
}

pixel_grid grid_of(const std::vector<pixel>& pixels) {
    auto* block = static_cast<pixel*>(std::malloc(pixels.size() * sizeof(pixel) + 1));
    if (block == nullptr) throw std::bad_alloc();
    std::memcpy(block, pixels.data(), pixels.size() * sizeof(pixel));
    return pixel_grid(block, pixels.size());
}

const pixel black{0, 0, 0};

struct before_case {
    const char* name;
    std::function<void()> run; // the tables made and dropped before the one checked
};

std::ostream& operator<<(std::ostream& out, const before_case& c) {
    return out << c.name;
}

// Every set holds black, so that black's slot, which every table shares, was taken before.
std::vector<pixel> with_black(std::vector<pixel> colours) {
    colours.insert(colours.begin() + 5, black);
    return colours;
}

const before_case befores[] = {
    {"Lookup", [] { const tollax::colour_lookup lookup(with_black(colour_set(256, 1))); }},
    // More colours than a collision-free table holds: they go to the general hash.
    {"LookupOfManyColours",
     [] { const tollax::colour_lookup lookup(with_black(colour_set(3000, 2))); }},
    {"Census",
     [] {
         const auto image = with_black(colour_set(255, 3));
         const auto colours = tollax::take_census(grid_of(image), int(image.size()), 1, 256);
         ASSERT_TRUE(colours);
         EXPECT_EQ(colours->size(), 256u);
     }},
    {"CensusStoppedByItsLimit",
     [] {
         const auto image = with_black(colour_set(300, 4));
         EXPECT_FALSE(tollax::take_census(grid_of(image), int(image.size()), 1, 200));
     }},
    {"CensusOfManyColours",
     [] {
         const auto image = with_black(colour_set(3000, 5));
         const auto colours = tollax::take_census(grid_of(image), int(image.size()), 1, 5000);
         ASSERT_TRUE(colours);
         EXPECT_EQ(colours->size(), 3001u);
     }},
    {"CensusThenLookup",
     [] {
         const auto image = with_black(colour_set(255, 6));
         const auto colours = tollax::take_census(grid_of(image), int(image.size()), 1, 256);
         ASSERT_TRUE(colours);
         const tollax::colour_lookup lookup(*colours);
         EXPECT_EQ(lookup.find(black),
                   int(std::find(colours->begin(), colours->end(), black) - colours->begin()));
     }},
};

// All the colours that the tables before may have held.
std::vector<pixel> colours_before() {
    std::vector<pixel> all;
    for (pixval set = 1; set <= 6; ++set) {
        const auto colours = colour_set(3000, set);
        all.insert(all.end(), colours.begin(), colours.end());
    }
    return all;
}

// The table after: a lookup of new colours without black, and a census of an image of them.
void expect_a_new_table() {
    const auto colours = colour_set(200, 0);
    const tollax::colour_lookup lookup(colours);
    for (std::size_t i = 0; i < colours.size(); ++i)
        ASSERT_EQ(lookup.find(colours[i]), int(i)) << colours[i];
    EXPECT_EQ(lookup.find(black), -1);
    for (const pixel& p : colours_before())
        ASSERT_EQ(lookup.find(p), -1) << p;
    const auto counted = tollax::take_census(grid_of(colours), int(colours.size()), 1, 256);
    ASSERT_TRUE(counted);
    EXPECT_EQ(counted->size(), colours.size());
}

class TableAfter : public testing::TestWithParam<before_case> {};

TEST_P(TableAfter, FindsItsBlockAsNew) {
    GetParam().run();
    expect_a_new_table();
}

INSTANTIATE_TEST_SUITE_P(ColourTables, TableAfter, testing::ValuesIn(befores),
                         [](const auto& info) { return std::string(info.param.name); });

// A lookup dropped by another thread than the one that made it leaves its block to the thread
// that drops it.
TEST(TableAfter, LookupDroppedByAnotherThread) {
    auto lookup = std::make_unique<tollax::colour_lookup>(with_black(colour_set(256, 1)));
    std::thread([&] {
        lookup.reset();
        expect_a_new_table();
    }).join();
    expect_a_new_table();
}

} // namespace
