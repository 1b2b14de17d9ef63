// SPDX-License-Identifier: MIT
#include "palette_design.h"

#include "memory/fixed_parts.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tollax {

namespace {

// The histogram's precision: 6 bits a sample, 2^18 cells.
constexpr int cell_bits = 6;
constexpr std::size_t cell_count = std::size_t{1} << (3 * cell_bits);

// The histogram of a large image is taken from evenly spread rows, about this many pixels in
// all, and the rounds of k-means on pixels from about a sixteenth as many: a palette made of
// them differs from one made of all the pixels by less than a rounding.
constexpr std::size_t histogram_pixels = std::size_t{1} << 22;
constexpr std::size_t refining_pixels = std::size_t{1} << 18;

// At most this many rounds of k-means; they usually settle before.
constexpr int refinement_rounds = 24;

// Then this many rounds on the pixels themselves.
constexpr int pixel_rounds = 6;

// The pixels of one cell, or of one palette colour: their count and the sums of their samples.
struct pixel_sums {
    std::uint64_t count = 0;
    std::uint64_t sum[3] = {0, 0, 0};

    void add(const pixel_sums& other) {
        count += other.count;
        for (int c = 0; c < 3; ++c)
            sum[c] += other.sum[c];
    }

    // Their mean, rounded to the nearest sixteenth; count must not be 0.
    rgb mean() const {
        rgb m;
        for (int c = 0; c < 3; ++c)
            m[c] = int((16 * sum[c] + count / 2) / count);
        return m;
    }
};

// A cell of the histogram that holds pixels.
struct cell {
    rgb mean;
    pixel_sums pixels;
};

// The cells of the pixels of every step-th row.
std::vector<cell> take_histogram(const pixel* pixels, std::size_t cols, std::size_t rows,
                                 std::size_t step) {
    std::vector<pixel_sums> parts[2];
    const std::size_t sampled = (rows + step - 1) / step;
    run_in_parts(sampled * cols, 2, [&](int part) {
        std::vector<pixel_sums>& histogram = parts[part];
        histogram.resize(cell_count);
        constexpr int drop = 8 - cell_bits;
        for (std::size_t y = part_start(sampled, part, 2); y < part_start(sampled, part + 1, 2);
             ++y) {
            const pixel* row = pixels + y * step * cols;
            for (std::size_t x = 0; x < cols; ++x) {
                const pixel& p = row[x];
                pixel_sums& s = histogram[(p.r >> drop) << (2 * cell_bits) |
                                          (p.g >> drop) << cell_bits | (p.b >> drop)];
                ++s.count;
                s.sum[0] += p.r;
                s.sum[1] += p.g;
                s.sum[2] += p.b;
            }
        }
    });
    std::vector<cell> cells;
    for (std::size_t i = 0; i < cell_count; ++i) {
        pixel_sums s = parts[0][i];
        s.add(parts[1][i]);
        if (s.count != 0) cells.push_back({s.mean(), s});
    }
    return cells;
}

// A box of cells, cells[begin, end), with its squared error about its mean.
struct box {
    std::size_t begin;
    std::size_t end;
    double error;
};

// The weighted moments of a run of cells, for the squared error about their mean.
struct moments {
    double weight = 0;
    double sum[3] = {0, 0, 0};
    double squares = 0;

    void add(const cell& c) {
        const double w = double(c.pixels.count);
        weight += w;
        for (int k = 0; k < 3; ++k) {
            sum[k] += w * c.mean[k];
            squares += w * double(c.mean[k]) * c.mean[k];
        }
    }

    double error() const {
        if (weight == 0) return 0;
        return squares - (sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]) / weight;
    }
};

double error_of(const std::vector<cell>& cells, std::size_t begin, std::size_t end) {
    moments m;
    for (std::size_t i = begin; i < end; ++i)
        m.add(cells[i]);
    return m.error();
}

// Splits the box across the axis along which its cells vary most, where the two halves'
// errors add up to the least; returns the second half, and the box becomes the first.
box split(std::vector<cell>& cells, box& b) {
    int axis = 0;
    double widest = -1;
    for (int c = 0; c < 3; ++c) {
        double weight = 0, sum = 0, squares = 0;
        for (std::size_t i = b.begin; i < b.end; ++i) {
            const double w = double(cells[i].pixels.count);
            weight += w;
            sum += w * cells[i].mean[c];
            squares += w * double(cells[i].mean[c]) * cells[i].mean[c];
        }
        const double variance = squares - sum * sum / weight;
        if (variance > widest) {
            widest = variance;
            axis = c;
        }
    }
    const auto first = cells.begin() + std::ptrdiff_t(b.begin);
    const auto last = cells.begin() + std::ptrdiff_t(b.end);
    std::sort(first, last, [axis](const cell& x, const cell& y) {
        for (int k = 0; k < 3; ++k) {
            const int c = (axis + k) % 3;
            if (x.mean[c] != y.mean[c]) return x.mean[c] < y.mean[c];
        }
        return false;
    });
    // The errors of every first half, then of the second halves from the end.
    moments whole;
    for (std::size_t i = b.begin; i < b.end; ++i)
        whole.add(cells[i]);
    moments left;
    std::size_t at = b.begin + 1;
    double least = -1;
    for (std::size_t i = b.begin; i + 1 < b.end; ++i) {
        left.add(cells[i]);
        moments right = whole;
        right.weight -= left.weight;
        right.squares -= left.squares;
        for (int k = 0; k < 3; ++k)
            right.sum[k] -= left.sum[k];
        const double error = left.error() + right.error();
        if (least < 0 || error < least) {
            least = error;
            at = i + 1;
        }
    }
    const box second{at, b.end, error_of(cells, at, b.end)};
    b = {b.begin, at, error_of(cells, b.begin, at)};
    return second;
}

// The first palette: the means of up to max_colours boxes.
std::vector<rgb> split_into_boxes(std::vector<cell>& cells, int max_colours) {
    std::vector<box> boxes{{0, cells.size(), error_of(cells, 0, cells.size())}};
    while (int(boxes.size()) < max_colours) {
        box* worst = nullptr;
        for (box& b : boxes)
            if (b.end - b.begin > 1 && b.error > 0 && (worst == nullptr || b.error > worst->error))
                worst = &b;
        if (worst == nullptr) break;
        boxes.push_back(split(cells, *worst));
    }
    std::vector<rgb> palette;
    for (const box& b : boxes) {
        pixel_sums s;
        for (std::size_t i = b.begin; i < b.end; ++i)
            s.add(cells[i].pixels);
        palette.push_back(s.mean());
    }
    return palette;
}

// What one part of a round of k-means finds: the pixels nearest to each colour, and the cell
// farthest from its colour (weighted by its pixels), to take the place of a colour left
// without any.
struct round_result {
    std::vector<pixel_sums> nearest;
    std::uint64_t farthest_error = 0;
    std::size_t farthest = 0;
};

// What the rounds of k-means know of a cell: its nearest colour in the last round searched,
// and a distance, in sixteenths, that no other colour is nearer than. While the cell's
// distance from its colour is below that, no other colour can be as near, and the cell needs
// no search.
struct cell_bounds {
    std::uint8_t nearest = 0;
    double lower = 0; // 0 at first: every cell is searched in the first round
};

// Distances here are square roots, in doubles: a cell skips its search only when its distance
// is below its bound by more than their rounding could make up.
constexpr double bounds_margin = 1e-3;

// Rounds of k-means: each colour moves to the mean of the cells nearest to it; a colour that
// no cell is nearest to moves to the cell of the largest error. Ends when no colour moves.
// Each cell's bound goes down by the largest move of the round (Hamerly's bounds), so that
// cells whose colour stays clearly nearest keep it without a search; the colours found are
// exactly those a search finds.
void refine(const std::vector<cell>& cells, std::vector<rgb>& palette) {
    std::vector<cell_bounds> bounds(cells.size());
    for (int round = 0; round < refinement_rounds; ++round) {
        const axis_search nearest(palette);
        round_result parts[2];
        run_in_parts(cells.size(), 2, [&](int part) {
            round_result& r = parts[part];
            r.nearest.resize(palette.size());
            for (std::size_t i = part_start(cells.size(), part, 2);
                 i < part_start(cells.size(), part + 1, 2); ++i) {
                const cell& c = cells[i];
                cell_bounds& b = bounds[i];
                int distance = squared_distance(c.mean, palette[b.nearest]);
                if (std::sqrt(double(distance)) + bounds_margin >= b.lower) {
                    const axis_search::nearest found = nearest.find(c.mean);
                    b.nearest = std::uint8_t(found.index);
                    distance = found.distance;
                    b.lower = std::sqrt(double(found.next_distance));
                }
                r.nearest[b.nearest].add(c.pixels);
                const std::uint64_t error = std::uint64_t(distance) * c.pixels.count;
                if (error > r.farthest_error) {
                    r.farthest_error = error;
                    r.farthest = i;
                }
            }
        });
        // The first part's farthest cell wins a tie: the same as in one pass.
        const round_result& far =
            parts[1].farthest_error > parts[0].farthest_error ? parts[1] : parts[0];
        bool reseeded = false;
        double largest_move = 0;
        for (std::size_t k = 0; k < palette.size(); ++k) {
            pixel_sums s = parts[0].nearest[k];
            s.add(parts[1].nearest[k]);
            rgb moved_to;
            if (s.count != 0) {
                moved_to = s.mean();
            } else if (!reseeded && far.farthest_error > 0) {
                moved_to = cells[far.farthest].mean;
                reseeded = true;
            } else {
                continue;
            }
            if (moved_to != palette[k]) {
                largest_move = std::max(largest_move,
                                        std::sqrt(double(squared_distance(moved_to, palette[k]))));
                palette[k] = moved_to;
            }
        }
        if (largest_move == 0) break; // no colour moved
        for (cell_bounds& b : bounds)
            b.lower -= largest_move;
    }
}

// Rounds of k-means on the pixels themselves, those of every step-th row: each colour moves to
// the mean of the pixels nearest to it, which the cells' means only approach. The pixels are
// given the nearest colour of the palette rounded to 8 bits, as the mapping will give them.
void refine_on_pixels(const pixel* pixels, std::size_t cols, std::size_t rows, std::size_t step,
                      std::vector<rgb>& palette) {
    const std::size_t sampled = (rows + step - 1) / step;
    for (int round = 0; round < pixel_rounds; ++round) {
        std::vector<rgb> rounded;
        for (const rgb& f : palette)
            rounded.push_back({(f[0] + 8) / 16, (f[1] + 8) / 16, (f[2] + 8) / 16});
        // Integer sums, the same whatever the parts: a part for each core, up to 8.
        const int part_count = parts_for_cores(8);
        std::vector<std::vector<pixel_sums>> parts(static_cast<std::size_t>(part_count));
        run_in_parts(sampled * cols, part_count, [&](int part) {
            cube_search nearest(rounded);
            std::vector<pixel_sums>& sums = parts[std::size_t(part)];
            sums.resize(palette.size());
            for (std::size_t y = part_start(sampled, part, part_count);
                 y < part_start(sampled, part + 1, part_count); ++y) {
                const pixel* row = pixels + y * step * cols;
                for (std::size_t x = 0; x < cols; ++x) {
                    const pixel& p = row[x];
                    pixel_sums& s = sums[std::size_t(nearest.find(to_rgb(p)))];
                    ++s.count;
                    s.sum[0] += p.r;
                    s.sum[1] += p.g;
                    s.sum[2] += p.b;
                }
            }
        });
        for (std::size_t k = 0; k < palette.size(); ++k) {
            for (std::size_t part = 1; part < parts.size(); ++part)
                parts[0][k].add(parts[part][k]);
            if (parts[0][k].count != 0) palette[k] = parts[0][k].mean();
        }
    }
}

} // namespace

std::vector<rgb> design_palette(const pixel* pixels, std::size_t cols, std::size_t rows,
                                int max_colours) {
    std::vector<cell> cells = take_histogram(
        pixels, cols, rows, std::max<std::size_t>(1, cols * rows / histogram_pixels));
    std::vector<rgb> palette = split_into_boxes(cells, max_colours);
    refine(cells, palette);
    refine_on_pixels(pixels, cols, rows, std::max<std::size_t>(1, cols * rows / refining_pixels),
                     palette);
    return palette;
}

} // namespace tollax
