// SPDX-License-Identifier: MIT
// PNG images read by the library and by ileafconv, through the PNG module that the library
// loads: from memory, files and pipes; the size limits checked at the header; the failures'
// one-line messages, a missing module's included.
#include "child_process.h"
#include "png_encoding.h"
#include "sample_images.h"
#include "test_image.h"

#include <tollax/tollax.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

tollax::image read_bytes(const std::string& bytes, tollax::size_limit limit = {}) {
    return tollax::read_image(bytes.data(), bytes.size(), limit);
}

std::string error_of_reading(const std::string& bytes, tollax::size_limit limit = {}) {
    try {
        read_bytes(bytes, limit);
    } catch (const tollax::input_error& e) {
        EXPECT_STREQ(e.subject(), "memory");
        return e.what();
    }
    ADD_FAILURE() << "no error";
    return {};
}

TEST(PngReading, FromMemoryGivesTheImage) {
    const test_image source = random_colours(37, 11, 255, 5);
    const tollax::image image = read_bytes(encode_png(source));
    EXPECT_EQ(image.width, 37);
    EXPECT_EQ(image.height, 11);
    EXPECT_EQ(image.maxval, 255u);
    EXPECT_EQ(pixels_of(image), source.pixels);
}

TEST(PngReading, FromAStreamGivesTheImage) {
    const test_image source = random_colours(300, 200, 65535, 6); // more than a buffer holds
    const std::string png = encode_png(source);
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(png.data(), 1, png.size(), file), png.size());
    std::rewind(file);
    const tollax::image image = tollax::read_image(file);
    std::fclose(file);
    EXPECT_EQ(image.maxval, 65535u);
    EXPECT_EQ(pixels_of(image), source.pixels);
}

// The first PNG readings of the process, at once on several threads: the module is loaded
// once, and each thread reads its own image.
TEST(PngReading, OnSeveralThreadsAtOnceFromTheStart) {
    std::vector<test_image> sources;
    std::vector<std::string> files;
    for (unsigned k = 0; k < 8; ++k) {
        sources.push_back(random_colours(20 + int(k), 9, k % 2 ? 65535 : 255, k));
        files.push_back(encode_png(sources.back()));
    }
    std::vector<std::vector<pixel>> read(files.size());
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < files.size(); ++k)
        threads.emplace_back([&, k] { read[k] = pixels_of(read_bytes(files[k])); });
    for (std::thread& thread : threads)
        thread.join();
    for (std::size_t k = 0; k < files.size(); ++k)
        EXPECT_EQ(read[k], sources[k].pixels) << k;
}

// A file that claims a huge image is refused at its header: no memory is taken for it.
TEST(PngReading, ChecksTheLimitsAtTheHeader) {
    const std::vector<std::string> chunks = png_chunks(encode_png(three_colours()));
    const std::string huge_ihdr =
        png_chunk("IHDR", std::string("\0\x10\0\0\0\x10\0\0\x08\x02\0\0\0", 13));
    const std::string bomb = std::string(png_signature) + huge_ihdr + chunks[1] + chunks[2];
    EXPECT_EQ(error_of_reading(bomb, {.max_memory = std::uint64_t{1} << 30}),
              "the image is 1048576 x 1048576 pixels, which need 12.0 TiB of memory: more than "
              "the 1.0 GiB this reading may take");
    EXPECT_EQ(error_of_reading(bomb, {.max_width = 1000}),
              "the image is 1048576 x 1048576 pixels: this program accepts at most 1000 x "
              "2147483647 pixels");
    const std::string message = error_of_reading(bomb);
    EXPECT_NE(message.find("this process may use"), std::string::npos) << message;
}

TEST(PngReading, NamesTheOffsetOfACutFile) {
    const std::string png = encode_png(random_colours(40, 40, 255, 7));
    EXPECT_EQ(error_of_reading(png.substr(0, 200)), "the PNG data ends early at byte offset 200");
}

// ---- ileafconv ----

class PngProgram : public testing::Test {
  protected:
    child::result run(const std::vector<std::string>& args,
                      const child::run_options& options = {}) const {
        std::vector<std::string> argv{child::program()};
        argv.insert(argv.end(), args.begin(), args.end());
        return child::run(argv, options);
    }

    child::temp_dir dir;
    const test_image source = many_colours();
    const std::string png = encode_png(source);
    const std::string ppm = encode_pnm(source, pnm_encoding::raw_ppm);
};

// The raster of a PNG is the raster of the same image as a PPM, byte for byte.
TEST_F(PngProgram, WritesTheRasterOfTheImageFromAFileAndFromPipes) {
    const child::result expected = run({dir.write("image.ppm", ppm).string()});
    ASSERT_TRUE(expected.exited_with(0)) << expected.describe();
    const child::result from_file = run({dir.write("image.png", png).string()});
    EXPECT_TRUE(from_file.exited_with(0)) << from_file.describe() << from_file.err;
    EXPECT_EQ(from_file.out, expected.out);
    const child::result from_pipe = run({}, {.piped_input = png});
    EXPECT_TRUE(from_pipe.exited_with(0)) << from_pipe.describe() << from_pipe.err;
    EXPECT_EQ(from_pipe.out, expected.out);
    // The name says nothing: the bytes do.
    const child::result misnamed = run({dir.write("image.ppm.txt", png).string()});
    EXPECT_EQ(misnamed.out, expected.out);
}

TEST_F(PngProgram, RefusesACorruptFileInOneLine) {
    const std::string file = dir.write("cut.png", png.substr(0, 1000)).string();
    const child::result result = run({file});
    EXPECT_TRUE(result.exited_with(1)) << result.describe();
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "ileafconv: " + file + ": the PNG data ends early at byte offset 1000\n");
}

// Transparent pixels of a PNG and of a PAM are laid over the background that --background
// gives, white without it: the raster is that of the composited image as a PPM.
TEST_F(PngProgram, LaysTransparentPixelsOverTheBackground) {
    const png_image rgba{3,  1,  6, 8, false, {10, 20, 30, 0, 10, 20, 30, 255, 200, 100, 0, 51},
                         {}, {}, {}};
    const std::string pam = "P7\nWIDTH 3\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nENDHDR\n" +
                            std::string("\x0a\x14\x1e\x7f\x0a\x14\x1e\x7f\xc8\x64\x00\x7f", 12);
    struct expectation {
        std::vector<std::string> options;
        std::string input;
        test_image composited;
    };
    const std::vector<expectation> expectations = {
        {{}, encode_png(rgba), {3, 1, 255, {{255, 255, 255}, {10, 20, 30}, {244, 224, 204}}}},
        {{"--background", "#102030"},
         encode_png(rgba),
         {3, 1, 255, {{16, 32, 48}, {10, 20, 30}, {53, 46, 38}}}},
        {{"--background=#FF0000"},
         encode_png(rgba),
         {3, 1, 255, {{255, 0, 0}, {10, 20, 30}, {244, 20, 0}}}},
        {{}, pam, {3, 1, 255, {{133, 138, 143}, {133, 138, 143}, {228, 178, 128}}}},
        {{"--background", "#000000"}, pam, {3, 1, 255, {{5, 10, 15}, {5, 10, 15}, {100, 50, 0}}}},
    };
    for (const expectation& e : expectations) {
        std::vector<std::string> args = e.options;
        args.push_back(dir.write("image", e.input).string());
        const child::result result = run(args);
        EXPECT_TRUE(result.exited_with(0)) << result.describe() << result.err;
        const std::string ppm_file =
            dir.write("expected.ppm", encode_pnm(e.composited, pnm_encoding::raw_ppm)).string();
        EXPECT_EQ(result.out, run({ppm_file}).out) << testing::PrintToString(e.options);
    }
}

// The libraries a run of a program loads, as the dynamic linker reports them (LD_DEBUG).
std::string libraries_loaded(const std::vector<std::string>& argv) {
    std::vector<std::string> with_debug{"env", "LD_DEBUG=libs"};
    with_debug.insert(with_debug.end(), argv.begin(), argv.end());
    const child::result result = child::run(with_debug);
    EXPECT_TRUE(result.exited_with(0)) << result.describe();
    std::string loaded;
    for (std::size_t at = result.err.find("calling init: "); at != std::string::npos;
         at = result.err.find("calling init: ", at + 1))
        loaded += result.err.substr(at, result.err.find('\n', at) - at) + "\n";
    return loaded;
}

// A conversion of PNM loads no decoder library, in either program; PNG loads libspng.
TEST_F(PngProgram, LoadsTheDecoderOnlyForItsFormat) {
    const std::string ppm_file = dir.write("image.ppm", ppm).string();
    const std::string png_file = dir.write("image.png", png).string();
    const std::string leaf = dir.write("image.leaf", run({"-q", ppm_file}).out).string();
    const std::string pnm_run = libraries_loaded({child::program(), "-q", ppm_file});
    ASSERT_NE(pnm_run.find("libtollax"), std::string::npos) << pnm_run; // the report is there
    EXPECT_EQ(pnm_run.find("libspng"), std::string::npos) << pnm_run;
    EXPECT_EQ(pnm_run.find("/tollax1/"), std::string::npos) << pnm_run;
    const std::string png_run = libraries_loaded({child::program(), "-q", png_file});
    EXPECT_NE(png_run.find("/tollax1/png.so"), std::string::npos) << png_run;
    EXPECT_NE(png_run.find("libspng"), std::string::npos) << png_run;

    const std::string to_pnm = libraries_loaded({child::decoder_program(), leaf});
    EXPECT_EQ(to_pnm.find("libspng"), std::string::npos) << to_pnm;
    const std::string to_png = libraries_loaded({child::decoder_program(), "--png", leaf});
    EXPECT_NE(to_png.find("libspng"), std::string::npos) << to_png;
}

// A library without its modules beside it: the message names the format and the package.
TEST_F(PngProgram, SaysWhichPackageIsMissingWithoutTheModule) {
    const std::filesystem::path library = std::filesystem::path(child::program()).parent_path() /
                                          ("libtollax.so." + std::to_string(TOLLAX_VERSION_MAJOR));
    std::filesystem::copy_file(library, dir.path() / library.filename());
    const std::string file = dir.write("image.png", png).string();
    const child::result result =
        child::run({"env", "LD_LIBRARY_PATH=" + dir.path().string(), child::program(), file});
    EXPECT_TRUE(result.exited_with(1)) << result.describe();
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "ileafconv: " + file +
                              ": cannot read PNG images: the PNG decoder (png.so of the package "
                              "libtollax1-formats) is not installed\n");
}

} // namespace
