// SPDX-License-Identifier: MIT
// The palette design's nearest-colour search against a search of every palette colour: the
// nearest (the lowest index among equally near ones), its distance and the next nearest's.
#include "reduction/nearest_colour.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

namespace {

using tollax::axis_search;
using tollax::rgb;

axis_search::nearest every_colour(const std::vector<rgb>& palette, const rgb& c) {
    axis_search::nearest found{INT_MAX, INT_MAX, INT_MAX};
    for (int k = 0; k < int(palette.size()); ++k) {
        const int d = tollax::squared_distance(palette[std::size_t(k)], c);
        if (d < found.distance) {
            found.next_distance = found.distance;
            found.distance = d;
            found.index = k;
        } else if (d < found.next_distance) {
            found.next_distance = d;
        }
    }
    return found;
}

rgb random_colour(std::mt19937& random, int spread) {
    std::uniform_int_distribution<int> sample(0, tollax::fine_maximum / spread);
    return {sample(random) * spread, sample(random) * spread, sample(random) * spread};
}

// Palettes of 1 to 256 colours, some coarse enough that colours repeat and distances tie;
// colours asked for anywhere, and the palette's own.
TEST(NearestColour, AgreesWithASearchOfEveryColour) {
    std::mt19937 random(2026);
    for (const int size : {1, 2, 3, 16, 100, 256})
        for (const int spread : {1, 255, 1020}) {
            std::vector<rgb> palette;
            for (int k = 0; k < size; ++k)
                palette.push_back(random_colour(random, spread));
            const axis_search search(palette);
            std::vector<rgb> asked = palette;
            for (int n = 0; n < 500; ++n)
                asked.push_back(random_colour(random, n % 2 == 0 ? 1 : spread));
            for (const rgb& c : asked) {
                const axis_search::nearest found = search.find(c);
                const axis_search::nearest expected = every_colour(palette, c);
                ASSERT_EQ(found.index, expected.index) << size << " colours, spread " << spread;
                ASSERT_EQ(found.distance, expected.distance);
                ASSERT_EQ(found.next_distance, expected.next_distance);
            }
        }
}

} // namespace
