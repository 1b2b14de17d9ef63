// SPDX-License-Identifier: MIT
// Threads reading, counting and looking up different images at the same time, from memory
// and from streams, good ones and bad ones; beside them two threads on the interface that
// exits, whose stream names and size limit are process-wide; large grids whose pages a helper
// thread brings in while the reading decodes into them, and the same reading on one core.
// Every answer must be the one a single thread gets. scripts/test-threads runs this suite under
// ThreadSanitizer, which fails the run on any data race.
#include "large_image.h"
#include "test_image.h"

#include <tollax/tollax.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sched.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int rounds = 60;

// An image of `colours` colours in runs, its raw encoding, and its census as one thread
// takes it.
struct job {
    std::string bytes;
    int width = 0;
    int height = 0;
    std::vector<pixel> colours;
};

job make_job(int width, int height, int colours, pixval offset) {
    test_image image{width, height, 255, {}};
    for (int k = 0; k < width * height; ++k) {
        const pixval c = pixval(k / 5 % colours);
        image.pixels.push_back({(c + offset) % 256, c * 3 % 256, c / 7});
    }
    job j{encode_pnm(image, pnm_encoding::raw_ppm), width, height, {}};
    const tollax::image read = tollax::read_image(j.bytes.data(), j.bytes.size());
    j.colours = tollax::take_census(read, 256).value();
    return j;
}

// A temporary file holding the bytes, removed at the end of the scope.
class temporary_file {
  public:
    explicit temporary_file(const std::string& bytes) {
        const int descriptor = mkstemp(path_);
        if (descriptor < 0) throw std::runtime_error(std::strerror(errno));
        const bool written = write(descriptor, bytes.data(), bytes.size()) == ssize_t(bytes.size());
        close(descriptor);
        if (!written) throw std::runtime_error("cannot write a temporary file");
    }
    temporary_file(const temporary_file&) = delete;
    temporary_file& operator=(const temporary_file&) = delete;
    ~temporary_file() { unlink(path_); }
    const char* path() const { return path_; }

  private:
    char path_[64] = "/tmp/tollax-threads-test-XXXXXX";
};

// Whether the image is the job's: its size, its census, and a lookup that finds each pixel's
// colour.
bool is_the_job(const tollax::image& image, const job& j) {
    if (image.width != j.width || image.height != j.height) return false;
    const auto colours = tollax::take_census(image, 256);
    if (!colours || *colours != j.colours) return false;
    const tollax::colour_lookup lookup(*colours);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const int index = lookup.find(image.pixels[std::size_t(y)][x]);
            if (index < 0 || !((*colours)[std::size_t(index)] == image.pixels[std::size_t(y)][x]))
                return false;
        }
    return true;
}

// The interface in namespace tollax: the job's image from memory and from its file, and its
// first half, from a file without a name: the failure's subject then comes from the stream
// names that pm_openr keeps, while another thread changes them. Counts every answer that is
// not the expected one.
void read_in_namespace(const job& j, const temporary_file& file, const temporary_file& cut,
                       std::atomic<int>& wrong) {
    for (int round = 0; round < rounds; ++round) {
        if (!is_the_job(tollax::read_image(j.bytes.data(), j.bytes.size()), j)) ++wrong;
        for (const temporary_file* f : {&file, &cut}) {
            std::FILE* stream = std::fopen(f->path(), "rb");
            if (stream == nullptr) {
                ++wrong;
                continue;
            }
            try {
                if (!is_the_job(tollax::read_image(stream, {j.width, j.height}), j) || f == &cut)
                    ++wrong;
            } catch (const tollax::input_error& e) {
                if (f != &cut || std::strncmp(e.what(), "the pixel data ends early", 25) != 0 ||
                    std::strcmp(e.subject(), "standard input") != 0)
                    ++wrong;
            }
            std::fclose(stream);
        }
    }
}

// The interface that exits, on a good image: pm_openr and pm_close change the stream names,
// ppm_setmaxsize the size limit, while the other threads read.
void read_with_ppm_functions(const job& j, const temporary_file& file, std::atomic<int>& wrong) {
    for (int round = 0; round < rounds; ++round) {
        ppm_setmaxsize(1000 + round, 1000 + round); // beyond every image here
        std::FILE* stream = pm_openr(file.path());
        int cols = 0, rows = 0;
        pixval maxval = 0;
        const pixel_grid pixels = ppm_readppm(stream, &cols, &rows, &maxval);
        pm_close(stream);
        int count = 0;
        colorhist_vector table = ppm_computecolorhist(pixels, cols, rows, 256, &count);
        colorhash_table lookup = ppm_colorhisttocolorhash(table, count);
        if (cols != j.width || rows != j.height || count != int(j.colours.size())) ++wrong;
        for (int x = 0; x < cols; ++x)
            if (ppm_lookupcolor(lookup, &pixels[0][x]) < 0) ++wrong;
        ppm_freecolorhash(lookup);
        ppm_freecolorhist(table);
    }
}

TEST(TollaxThreads, ReadCountAndLookUpAtOnce) {
    // Few colours (one collision-free table) and many (the general hash).
    const job few = make_job(61, 40, 17, 0);
    const job many = make_job(80, 50, 256, 100);
    const job old = make_job(33, 20, 40, 50);
    const temporary_file few_file(few.bytes), many_file(many.bytes), old_file(old.bytes);
    const temporary_file few_cut(few.bytes.substr(0, few.bytes.size() / 2));
    const temporary_file many_cut(many.bytes.substr(0, many.bytes.size() / 2));
    std::atomic<int> wrong{0};
    std::thread threads[] = {
        std::thread(read_in_namespace, std::cref(few), std::cref(few_file), std::cref(few_cut),
                    std::ref(wrong)),
        std::thread(read_in_namespace, std::cref(many), std::cref(many_file), std::cref(many_cut),
                    std::ref(wrong)),
        std::thread(read_with_ppm_functions, std::cref(old), std::cref(old_file), std::ref(wrong)),
        std::thread(read_with_ppm_functions, std::cref(few), std::cref(few_file), std::ref(wrong))};
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Reads the large image's file and, from another file, the same image with a bad sample
// half-way, rounds times: how many answers were not the expected ones.
int read_large(const test_image& image, const temporary_file& whole, const cut_by_a_bad_sample& bad,
               const temporary_file& bad_file, int rounds) {
    int wrong = 0;
    for (int round = 0; round < rounds; ++round) {
        for (const temporary_file* f : {&whole, &bad_file}) {
            std::FILE* stream = std::fopen(f->path(), "rb");
            if (stream == nullptr) {
                ++wrong;
                continue;
            }
            try {
                const tollax::image read = tollax::read_image(stream, tollax::size_limit{});
                if (f == &bad_file || read.width != image.width || read.height != image.height ||
                    pixels_of(read) != image.pixels)
                    ++wrong;
            } catch (const tollax::input_error& e) {
                if (f != &bad_file || e.what() != bad.message) ++wrong;
            }
            std::fclose(stream);
        }
    }
    return wrong;
}

// Two threads, each reading large grids whose pages a helper thread brings in as it decodes,
// and stopping the helper half-way on the bad sample.
TEST(TollaxThreads, LargeGridsWhosePagesAHelperBringsIn) {
    const test_image image = large_image();
    const cut_by_a_bad_sample bad = with_a_bad_sample_half_way(image);
    const temporary_file whole(encode_pnm(image, pnm_encoding::raw_ppm)), bad_file(bad.bytes);
    std::atomic<int> wrong{0};
    auto reader = [&] { wrong += read_large(image, whole, bad, bad_file, 4); };
    std::thread first(reader), second(reader);
    first.join();
    second.join();
    EXPECT_EQ(wrong.load(), 0);
}

// The same readings in a child process allowed only one core, where no helper is started.
TEST(TollaxThreads, LargeGridsOnOneCore) {
    const test_image image = large_image();
    const cut_by_a_bad_sample bad = with_a_bad_sample_half_way(image);
    const temporary_file whole(encode_pnm(image, pnm_encoding::raw_ppm)), bad_file(bad.bytes);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        cpu_set_t one_core;
        CPU_ZERO(&one_core);
        CPU_SET(sched_getcpu(), &one_core);
        if (sched_setaffinity(0, sizeof one_core, &one_core) != 0) _exit(2);
        _exit(read_large(image, whole, bad, bad_file, 2) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a wrong answer, 2: the core could not be chosen";
}

} // namespace
