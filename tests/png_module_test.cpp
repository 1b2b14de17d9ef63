// SPDX-License-Identifier: MIT
// The PNG module's decoder, called directly: every colour type and bit depth, transparency,
// interlacing, an APNG's default image, and files that are cut, corrupt or claim too much.
#include "module_decoding.h"
#include "png_encoding.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using tollax::background_colour;

constexpr background_colour white{};
constexpr background_colour red{255, 0, 0};

struct decoding_case {
    const char* name;
    png_image png;
    // Given at 8 bits a channel whatever the image's depth, and expected in the result at the
    // image's own range: 136 becomes 136 * 15 / 255 = 8 in a 4-bit grey image, and 255 becomes
    // 65535 in a 16-bit one.
    background_colour background;
    // For grey and RGB this is 2^depth - 1, so 3 at 2 bits. Palette images expect 255 at every
    // index depth, because the range comes from the 8-bit palette entries and not from the
    // indices.
    pixval maxval;
    std::vector<pixel> pixels;
};

class Decoding : public testing::TestWithParam<decoding_case> {};

// Size and maxval are compared apart from the pixels because the pixel list alone cannot show
// them: 4 x 1 and 2 x 2 images both give four pixels.
TEST_P(Decoding, GivesThePixelsAtTheSamplesRange) {
    const decoding_case& c = GetParam();
    const test_image image = decode_with_module(encode_png(c.png), c.background);
    EXPECT_EQ(image.width, c.png.width);
    EXPECT_EQ(image.height, c.png.height);
    EXPECT_EQ(image.maxval, c.maxval);
    EXPECT_EQ(image.pixels, c.pixels);
}

// The image is a single row as wide as the list is long, so a case chooses how its samples fill
// the bytes: nine 1-bit samples need a second byte, of which only one bit is used.
png_image grey(int bit_depth, std::vector<std::uint16_t> samples) {
    return {int(samples.size()), 1, 0, bit_depth, false, samples, {}, {}, {}};
}

// A grey sample is expected unscaled in all three channels: 2 from a 2-bit image gives {2, 2, 2}
// with maxval 3, not 170 of 255.
std::vector<pixel> greys(std::vector<pixval> samples) {
    std::vector<pixel> pixels;
    for (pixval s : samples)
        pixels.push_back({s, s, s});
    return pixels;
}

// The first entry has three different channels, so channels in the wrong order show up; the others
// are pure colours. Four entries are as many as 2-bit indices can reach.
const std::vector<std::array<std::uint8_t, 3>> four_colours = {
    {10, 20, 30}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};

// The alpha list goes with the palette entries, not with the pixels, and may be shorter than the
// palette: with {0, 128, 255} the fourth colour has no alpha of its own and is expected opaque.
png_image palette(int bit_depth, std::vector<std::uint16_t> indices,
                  std::vector<std::uint8_t> alpha = {}) {
    return {int(indices.size()), 1, 3, bit_depth, false, indices, four_colours, alpha, {}};
}

// The palette in index order, which is what the indices {0, 1, 2, 3} must decode to; a change to
// four_colours needs the same change here.
const std::vector<pixel> four_colours_pixels = {
    {10, 20, 30}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};

// The lambda turns each case's name into the end of its test name, so names must be unique within
// a suite and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    ColourTypesAndDepths, Decoding,
    testing::Values(
        decoding_case{"grey_1_bit", grey(1, {0, 1, 1, 0, 1, 0, 0, 1, 1}), white, 1,
                      greys({0, 1, 1, 0, 1, 0, 0, 1, 1})},
        decoding_case{"grey_2_bit", grey(2, {0, 1, 2, 3, 3}), white, 3, greys({0, 1, 2, 3, 3})},
        decoding_case{"grey_4_bit", grey(4, {0, 7, 15, 9}), white, 15, greys({0, 7, 15, 9})},
        decoding_case{"grey_8_bit", grey(8, {0, 128, 255}), white, 255, greys({0, 128, 255})},
        decoding_case{"grey_16_bit", grey(16, {0, 1, 40000, 65535}), white, 65535,
                      greys({0, 1, 40000, 65535})},
        decoding_case{"rgb_8_bit",
                      {2, 2, 2, 8, false, {1, 2, 3, 4, 5, 6, 7, 8, 9, 250, 251, 252}, {}, {}, {}},
                      white,
                      255,
                      {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {250, 251, 252}}},
        decoding_case{"rgb_16_bit",
                      {2, 1, 2, 16, false, {1, 300, 65535, 256, 0, 4097}, {}, {}, {}},
                      white,
                      65535,
                      {{1, 300, 65535}, {256, 0, 4097}}},
        decoding_case{"palette_1_bit",
                      {3, 1, 3, 1, false, {1, 0, 1}, {{10, 20, 30}, {255, 0, 0}}, {}, {}},
                      white,
                      255,
                      {{255, 0, 0}, {10, 20, 30}, {255, 0, 0}}},
        decoding_case{"palette_2_bit", palette(2, {0, 1, 2, 3}), white, 255, four_colours_pixels},
        decoding_case{"palette_4_bit", palette(4, {0, 1, 2, 3}), white, 255, four_colours_pixels},
        decoding_case{"palette_8_bit", palette(8, {0, 1, 2, 3}), white, 255, four_colours_pixels}),
    [](const auto& info) { return std::string(info.param.name); });

// Alpha: 0 shows the background, the maxval the colour, and between them a mix rounded to
// the nearest: 0 at alpha 128 over 255 is (255 * 127 + 127) / 255 = 127.
INSTANTIATE_TEST_SUITE_P(
    Transparency, Decoding,
    testing::Values(decoding_case{"grey_alpha_8_bit",
                                  {3, 1, 4, 8, false, {0, 0, 0, 128, 200, 255}, {}, {}, {}},
                                  white,
                                  255,
                                  greys({255, 127, 200})},
                    decoding_case{"grey_alpha_16_bit",
                                  {2, 1, 4, 16, false, {0, 0, 1000, 65535}, {}, {}, {}},
                                  red,
                                  65535,
                                  {{65535, 0, 0}, {1000, 1000, 1000}}},
                    decoding_case{
                        "rgba_8_bit",
                        {3, 1, 6, 8, false, {1, 2, 3, 0, 0, 0, 0, 128, 9, 8, 7, 255}, {}, {}, {}},
                        red,
                        255,
                        {{255, 0, 0}, {127, 0, 0}, {9, 8, 7}}},
                    decoding_case{"rgba_16_bit",
                                  {2, 1, 6, 16, false, {5, 6, 7, 0, 5, 6, 7, 65535}, {}, {}, {}},
                                  white,
                                  65535,
                                  {{65535, 65535, 65535}, {5, 6, 7}}},
                    decoding_case{"palette_trns",
                                  palette(8, {0, 1, 2, 3}, {0, 128, 255}),
                                  white,
                                  255,
                                  {{255, 255, 255}, {255, 127, 127}, {0, 255, 0}, {0, 0, 255}}},
                    decoding_case{"grey_4_bit_trns_over_the_background_scaled",
                                  {3, 1, 0, 4, false, {5, 6, 15}, {}, {}, {{5, 0, 0}}},
                                  background_colour{255, 0, 136},
                                  15,
                                  {{15, 0, 8}, {6, 6, 6}, {15, 15, 15}}},
                    decoding_case{"grey_16_bit_trns",
                                  {2, 1, 0, 16, false, {700, 701}, {}, {}, {{700, 0, 0}}},
                                  white,
                                  65535,
                                  greys({65535, 701})},
                    decoding_case{"rgb_trns",
                                  {2, 1, 2, 8, false, {1, 2, 3, 1, 2, 4}, {}, {}, {{1, 2, 3}}},
                                  red,
                                  255,
                                  {{255, 0, 0}, {1, 2, 4}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The same arguments give the same samples on each call, since the standard fixes the output of
// mt19937 for a seed. The remainder keeps samples in range: below 256 at 8 bits, below 65536 at
// 16.
png_image random_rgb(int width, int height, int bit_depth, bool interlaced, unsigned seed) {
    png_image png{width, height, 2, bit_depth, interlaced, {}, {}, {}, {}};
    std::mt19937 random(seed);
    for (int i = 0; i < width * height * 3; ++i)
        png.samples.push_back(std::uint16_t(random() % (1u << bit_depth)));
    return png;
}

// Works for RGB images only: it takes samples in threes, so their count must be a multiple of
// three or the last step would read past the end.
std::vector<pixel> rgb_pixels(const png_image& png) {
    std::vector<pixel> pixels;
    for (std::size_t i = 0; i < png.samples.size(); i += 3)
        pixels.push_back({png.samples[i], png.samples[i + 1], png.samples[i + 2]});
    return pixels;
}

// Adam7 puts the pixels of each pass elsewhere; sizes around and between the passes' steps.
TEST(Interlacing, GivesTheSamePixelsAsWithout) {
    // At 1 x 1 only the first pass has a pixel. The second pass starts at column 4 and the third
    // at row 4, so 5 x 5 is the smallest square that reaches both. 8 x 8 is one whole pattern, and
    // 9 x 17 goes one column and one row into the next.
    for (const auto& [width, height] :
         std::vector<std::pair<int, int>>{{1, 1}, {2, 3}, {5, 5}, {8, 8}, {9, 17}, {33, 7}}) {
        for (int bit_depth : {8, 16}) {
            const png_image png = random_rgb(width, height, bit_depth, true, unsigned(width));
            const test_image image = decode_with_module(encode_png(png));
            EXPECT_EQ(image.pixels, rgb_pixels(png)) << width << " x " << height;
        }
    }
    // One row of eleven pixels leaves the passes that start in lower rows empty. The four others
    // take 2, 1, 3 and 5 pixels, so 2-bit samples are packed anew for each pass and end within a
    // byte.
    png_image low_grey = grey(2, {0, 1, 2, 3, 2, 1, 0, 3, 3, 1, 2});
    low_grey.interlaced = true;
    EXPECT_EQ(decode_with_module(encode_png(low_grey)).pixels,
              greys({0, 1, 2, 3, 2, 1, 0, 3, 3, 1, 2}));
}

// An APNG is a PNG whose IDAT is its default image; the frames that follow are ignored.
TEST(Apng, GivesTheDefaultImage) {
    const png_image png = random_rgb(3, 2, 8, false, 7);
    const std::vector<std::string> chunks = png_chunks(encode_png(png));
    // The code below takes the chunks by position, so this must stop the test if the encoder
    // writes another chunk or splits the image data.
    ASSERT_EQ(chunks.size(), 3u); // IHDR, IDAT, IEND
    const std::string frame_control(26, '\0');
    // The explicit lengths keep the zero bytes, at which a plain string literal would end. The
    // acTL chunk announces two frames. The fdAT data after its sequence number is no compressed
    // image, so the test passes only if the decoder leaves it alone.
    const std::string apng = std::string(png_signature) + chunks[0] +
                             png_chunk("acTL", std::string("\0\0\0\2\0\0\0\0", 8)) +
                             png_chunk("fcTL", frame_control) + chunks[1] +
                             png_chunk("fcTL", frame_control) +
                             png_chunk("fdAT", std::string("\0\0\0\2junk", 8)) + chunks[2];
    EXPECT_EQ(decode_with_module(apng).pixels, rgb_pixels(png));
}

// The header alone is read when the decoder opens: a file that claims a huge image is
// answered with its size, without decoding anything.
TEST(Header, IsReadWithoutDecoding) {
    const std::vector<std::string> chunks = png_chunks(encode_png(grey(8, {1, 2})));
    // Width and height are 0x00100000, or 1048576, at bit depth 8 and colour type 2. png_chunk
    // computes a matching CRC, so the header is valid and only its claim is extraordinary.
    const std::string huge_ihdr =
        png_chunk("IHDR", std::string("\0\x10\0\0\0\x10\0\0\x08\x02\0\0\0", 13));
    // The image data is still that of the two grey pixels, far too little for the size claimed, so
    // any attempt to decode it could not give the image.
    const std::string bomb = std::string(png_signature) + huge_ihdr + chunks[1] + chunks[2];
    const auto* bytes = reinterpret_cast<const unsigned char*>(bomb.data());
    // The decoder is opened directly instead of through decode_with_module, because only header()
    // may be asked for here. The bytes belong to bomb, which is declared earlier and so outlives
    // the decoder.
    std::unique_ptr<tollax::codec::decoder> decoder(tollax_open_decoder(bytes, bomb.size()));
    EXPECT_EQ(decoder->header().width, 0x100000);
    EXPECT_EQ(decoder->header().height, 0x100000);
    EXPECT_EQ(decoder->header().maxval, 255u);
}

struct fault_case {
    const char* name;
    std::string file;
    std::string message; // what() contains it
};

// Random samples hardly compress, so the 3600 bytes of pixels keep the file long enough for the
// cuts at 100 bytes and at three quarters to fall inside the image data. Repeated calls must give
// equal files, as one case takes the length from a second call.
std::string valid_file() {
    return encode_png(random_rgb(40, 30, 8, false, 3));
}

// The exclusive or flips one bit, so the byte differs whatever it was. An offset past the end
// throws from at() instead of leaving the file unchanged.
std::string with_byte_changed(std::string file, std::size_t at) {
    file.at(at) = char(file.at(at) ^ 0x20);
    return file;
}

std::string idat_data_changed() {
    std::vector<std::string> chunks = png_chunks(valid_file());
    // A chunk has 4 bytes of length and 4 of type before its data and 4 of CRC after it: hence the
    // start at 8 and the 12 bytes taken off.
    std::string idat = chunks[1].substr(8, chunks[1].size() - 12);
    idat[idat.size() / 2] = char(idat[idat.size() / 2] ^ 0x55);
    // Two bytes of zlib header come first, so this is the first deflate byte. The low three bits
    // of 0xff mark a last block of type 3.
    idat[2] = char(0xff); // a deflate block type that does not exist
    // png_chunk makes a new CRC over the changed data, so the error has to come from decompression
    // and not from the checksum.
    return std::string(png_signature) + chunks[0] + png_chunk("IDAT", idat) + chunks[2];
}

class Fault : public testing::TestWithParam<fault_case> {};

TEST_P(Fault, IsAnInputErrorInOneLine) {
    const fault_case& c = GetParam();
    try {
        decode_with_module(c.file);
        // Reached only when decoding succeeds. An exception of another type passes the handler
        // below and fails the test as well.
        FAIL() << "no error";
    } catch (const tollax::input_error& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find(c.message), std::string::npos) << what;
        EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    }
}

// The signature takes bytes 0 to 7 and the IHDR chunk 8 to 32, with its CRC from 29: a cut at 20
// falls in the header's data, and changing byte 29 spoils only the CRC. The last two files end
// after IHDR, yet must be reported as invalid, not as cut.
INSTANTIATE_TEST_SUITE_P(
    CutAndCorrupt, Fault,
    testing::Values(
        fault_case{"signature_only", std::string(png_signature), "ends early"},
        fault_case{"cut_in_ihdr", valid_file().substr(0, 20), "ends early"},
        fault_case{"cut_in_idat", valid_file().substr(0, 100), "ends early"},
        fault_case{"cut_late_in_idat", valid_file().substr(0, valid_file().size() * 3 / 4),
                   "ends early"},
        fault_case{"ihdr_crc_wrong", with_byte_changed(valid_file(), 29), "invalid PNG data"},
        fault_case{"idat_corrupt", idat_data_changed(), "invalid PNG data"},
        fault_case{"width_zero",
                   std::string(png_signature) +
                       png_chunk("IHDR", std::string("\0\0\0\0\0\0\0\1\x08\2\0\0\0", 13)),
                   "invalid PNG data"},
        fault_case{"bit_depth_3_for_rgb",
                   std::string(png_signature) +
                       png_chunk("IHDR", std::string("\0\0\0\1\0\0\0\1\x03\2\0\0\0", 13)),
                   "invalid PNG data"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
