// SPDX-License-Identifier: MIT
// The TIFF module's decoder on files made by libtiff.
#include "captured_stdout.h"
#include "module_decoding.h"
#include "tiff_encoding.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

namespace {

const tollax::codec::background_colour backdrop{10, 200, 90};

// A background sample at maxval, rounded, worked out apart from the module's helpers.
double backdrop_at(std::uint8_t sample, double maxval) {
    return sample * maxval / 255.0;
}

pixval rounded(double value) {
    return pixval(std::lround(value));
}

// A kind of image: how its samples are laid out, and the pixel it shows for a pixel's samples.
struct colour_case {
    const char* name;
    tiff_layout layout; // width, height, compression and strips or tiles are filled in below
    pixval maxval;
    std::function<pixel(const std::uint16_t*)> shown;
};

std::vector<std::uint16_t> ramp_colour_map(int entries, bool eight_bit) {
    std::vector<std::uint16_t> map(std::size_t(entries) * 3);
    for (int k = 0; k < entries; ++k) {
        const int values[3] = {(k * 37) % 256, (k * 101 + 50) % 256, 255 - k % 256};
        for (int c = 0; c < 3; ++c)
            map[std::size_t(c * entries + k)] =
                std::uint16_t(eight_bit ? values[c] : values[c] * 257);
    }
    return map;
}

std::vector<colour_case> colour_cases() {
    auto grey = [](const std::uint16_t* s) { return pixel{s[0], s[0], s[0]}; };
    auto layout = [](int bits, int samples, int photometric,
                     std::vector<std::uint16_t> extra = {}) {
        tiff_layout l;
        l.bits = bits;
        l.samples = samples;
        l.photometric = photometric;
        l.extra_samples = std::move(extra);
        return l;
    };
    std::vector<colour_case> cases;
    for (int bits : {1, 2, 4, 8, 12, 16})
        cases.push_back({"grey", layout(bits, 1, PHOTOMETRIC_MINISBLACK), (1u << bits) - 1, grey});
    for (int bits : {1, 8, 16}) {
        const pixval top = (1u << bits) - 1;
        cases.push_back({"min-is-white", layout(bits, 1, PHOTOMETRIC_MINISWHITE), top,
                         [top](const std::uint16_t* s) {
                             return pixel{top - s[0], top - s[0], top - s[0]};
                         }});
    }
    for (int bits : {4, 8, 16})
        cases.push_back(
            {"rgb", layout(bits, 3, PHOTOMETRIC_RGB), (1u << bits) - 1, [](const std::uint16_t* s) {
                 return pixel{s[0], s[1], s[2]};
             }});
    for (int bits : {2, 8})
        for (bool eight_bit_map : {false, true}) {
            tiff_layout l = layout(bits, 1, PHOTOMETRIC_PALETTE);
            l.colour_map = ramp_colour_map(1 << bits, eight_bit_map);
            cases.push_back({eight_bit_map ? "palette with 8-bit map" : "palette", l, 255,
                             [](const std::uint16_t* s) {
                                 return pixel{pixval((s[0] * 37) % 256),
                                              pixval((s[0] * 101 + 50) % 256),
                                              pixval(255 - s[0] % 256)};
                             }});
        }
    for (int bits : {8, 16}) {
        const double top = (1u << bits) - 1;
        tiff_layout l = layout(bits, 4, PHOTOMETRIC_SEPARATED);
        cases.push_back({"cmyk", l, pixval(top), [top](const std::uint16_t* s) {
                             auto channel = [&](int k) {
                                 return rounded(top * (1 - s[k] / top) * (1 - s[3] / top));
                             };
                             return pixel{channel(0), channel(1), channel(2)};
                         }});
        cases.push_back({"rgb with unassociated alpha",
                         layout(bits, 4, PHOTOMETRIC_RGB, {EXTRASAMPLE_UNASSALPHA}), pixval(top),
                         [top](const std::uint16_t* s) {
                             const double a = s[3] / top;
                             return pixel{
                                 rounded(s[0] * a + backdrop_at(backdrop.r, top) * (1 - a)),
                                 rounded(s[1] * a + backdrop_at(backdrop.g, top) * (1 - a)),
                                 rounded(s[2] * a + backdrop_at(backdrop.b, top) * (1 - a))};
                         }});
    }
    // Associated alpha: the colour samples are premultiplied, so none exceeds the alpha.
    cases.push_back(
        {"rgb with associated alpha", layout(8, 4, PHOTOMETRIC_RGB, {EXTRASAMPLE_ASSOCALPHA}), 255,
         [](const std::uint16_t* s) {
             const double a = s[3] / 255.0;
             auto over = [&](int k, std::uint8_t b) {
                 return std::min<pixval>(255, rounded(std::min(s[k], s[3]) + b * (1 - a)));
             };
             return pixel{over(0, backdrop.r), over(1, backdrop.g), over(2, backdrop.b)};
         }});
    cases.push_back({"grey with unassociated alpha",
                     layout(8, 2, PHOTOMETRIC_MINISBLACK, {EXTRASAMPLE_UNASSALPHA}), 255,
                     [](const std::uint16_t* s) {
                         const double a = s[1] / 255.0;
                         auto over = [&](std::uint8_t b) {
                             return rounded(s[0] * a + b * (1 - a));
                         };
                         return pixel{over(backdrop.r), over(backdrop.g), over(backdrop.b)};
                     }});
    cases.push_back({"rgb with an unspecified extra sample",
                     layout(8, 4, PHOTOMETRIC_RGB, {EXTRASAMPLE_UNSPECIFIED}), 255,
                     [](const std::uint16_t* s) {
                         return pixel{s[0], s[1], s[2]};
                     }});
    return cases;
}

// Samples that take every value of their range over the image, in a different order for each
// sample of a pixel; an associated alpha image's colours stay at or below their alpha.
std::vector<std::uint16_t> varied_samples(const colour_case& c, int width, int height) {
    const std::uint32_t top = (1u << c.layout.bits) - 1;
    std::vector<std::uint16_t> samples;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int s = 0; s < c.layout.samples; ++s) {
                const std::uint32_t k = std::uint32_t(y * width + x);
                samples.push_back(std::uint16_t((k * (2 * s + 1) * 2654435761u >> 7) % (top + 1)));
            }
    if (c.layout.extra_samples == std::vector<std::uint16_t>{EXTRASAMPLE_ASSOCALPHA})
        for (std::size_t k = 0; k < samples.size(); k += 4)
            for (int s = 0; s < 3; ++s)
                samples[k + std::size_t(s)] = std::min(samples[k + std::size_t(s)], samples[k + 3]);
    return samples;
}

// Every kind of image, in strips of one and of several rows, in separate planes, in tiles,
// with each of the common compressions: every pixel as expected.
TEST(TiffModule, EveryKindLayoutAndCompressionDecodesExactly) {
    const int width = 21, height = 18; // tiles of 16: partial tiles at the right and bottom
    struct arrangement {
        const char* name;
        int rows_per_strip, tile_size;
        bool separate;
    };
    const arrangement arrangements[] = {{"strips of 1 row", 1, 0, false},
                                        {"strips of 7 rows", 7, 0, false},
                                        {"planes in strips", 5, 0, true},
                                        {"tiles", 0, 16, false},
                                        {"planes in tiles", 0, 16, true}};
    const std::pair<const char*, int> compressions[] = {{"none", COMPRESSION_NONE},
                                                        {"LZW", COMPRESSION_LZW},
                                                        {"deflate", COMPRESSION_ADOBE_DEFLATE},
                                                        {"PackBits", COMPRESSION_PACKBITS}};
    for (const colour_case& c : colour_cases())
        for (const arrangement& a : arrangements)
            for (const auto& [compression_name, compression] : compressions) {
                if (a.separate && c.layout.samples == 1) continue;
                tiff_layout layout = c.layout;
                layout.width = width;
                layout.height = height;
                layout.rows_per_strip = a.rows_per_strip;
                layout.tile_size = a.tile_size;
                layout.separate_planes = a.separate;
                layout.compression = compression;
                const auto samples = varied_samples(c, width, height);
                const std::string where = std::string(c.name) + ", " + std::to_string(layout.bits) +
                                          " bits, " + a.name + ", " + compression_name;
                const test_image image = decode_with_module(encode_tiff(layout, samples), backdrop);
                ASSERT_EQ(image.width, width) << where;
                ASSERT_EQ(image.height, height) << where;
                ASSERT_EQ(image.maxval, c.maxval) << where;
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x) {
                        const std::size_t first =
                            std::size_t(y * width + x) * std::size_t(c.layout.samples);
                        ASSERT_EQ(image.at(x, y), c.shown(samples.data() + first))
                            << where << " at " << x << "," << y;
                    }
            }
}

// The other lossless compressions that libtiff may be built with: fax codings of bilevel
// images, and general ones of grey images. Those this libtiff lacks are named in a skip.
TEST(TiffModule, OtherLosslessCompressionsDecodeExactly) {
    struct compression_case {
        const char* name;
        int compression;
        int bits;
        int photometric;
        int rows_per_strip;
    };
    const compression_case cases[] = {
        {"CCITT group 3", COMPRESSION_CCITTFAX3, 1, PHOTOMETRIC_MINISWHITE, 4},
        {"CCITT group 4", COMPRESSION_CCITTFAX4, 1, PHOTOMETRIC_MINISWHITE, 4},
        {"JBIG", COMPRESSION_JBIG, 1, PHOTOMETRIC_MINISWHITE, 11}, // one strip only
        {"LZMA", COMPRESSION_LZMA, 8, PHOTOMETRIC_MINISBLACK, 4},
        {"Zstandard", COMPRESSION_ZSTD, 16, PHOTOMETRIC_MINISBLACK, 4},
    };
    std::string missing;
    for (const compression_case& c : cases) {
        if (!TIFFIsCODECConfigured(std::uint16_t(c.compression))) {
            missing += std::string(" ") + c.name;
            continue;
        }
        tiff_layout layout;
        layout.width = 45;
        layout.height = 11;
        layout.bits = c.bits;
        layout.photometric = c.photometric;
        layout.compression = c.compression;
        layout.rows_per_strip = c.rows_per_strip;
        const std::uint32_t top = (1u << c.bits) - 1;
        std::vector<std::uint16_t> samples;
        for (std::uint32_t k = 0; k < 45 * 11; ++k)
            samples.push_back(std::uint16_t((k % 7 < 3 ? k * 40503u : k / 9) % (top + 1)));
        const test_image image = decode_with_module(encode_tiff(layout, samples));
        ASSERT_EQ(image.maxval, top) << c.name;
        for (std::size_t k = 0; k < samples.size(); ++k) {
            const pixval shown =
                c.photometric == PHOTOMETRIC_MINISWHITE ? top - samples[k] : samples[k];
            ASSERT_EQ(image.pixels[k], (pixel{shown, shown, shown})) << c.name << " pixel " << k;
        }
    }
    if (!missing.empty()) GTEST_SKIP() << "this libtiff lacks" << missing;
}

// A 2 x 3 image A B / C D / E F as each Orientation tag shows it.
TEST(TiffModule, OrientationTurnsTheImageAsShown) {
    struct orientation_case {
        int orientation;
        const char* shown;
    };
    const orientation_case cases[] = {
        {1, "AB/CD/EF"}, {2, "BA/DC/FE"}, {3, "FE/DC/BA"}, {4, "EF/CD/AB"},
        {5, "ACE/BDF"},  {6, "ECA/FDB"},  {7, "FDB/ECA"},  {8, "BDF/ACE"},
    };
    const std::vector<std::uint16_t> letters = {'A', 'B', 'C', 'D', 'E', 'F'};
    for (const orientation_case& c : cases)
        for (int tile_size : {0, 16}) {
            tiff_layout layout;
            layout.width = 2;
            layout.height = 3;
            layout.orientation = c.orientation;
            layout.tile_size = tile_size;
            const test_image image = decode_with_module(encode_tiff(layout, letters));
            std::string shown;
            for (int y = 0; y < image.height; ++y) {
                if (y > 0) shown += '/';
                for (int x = 0; x < image.width; ++x)
                    shown += char(image.at(x, y).r);
            }
            EXPECT_EQ(shown, c.shown) << "orientation " << c.orientation << " tiles " << tile_size;
        }
}

// JPEG-compressed YCbCr, which libtiff turns into RGB, and uncompressed YCbCr, read through
// libtiff's RGBA reader: flat colours come out close to what was stored.
TEST(TiffModule, YCbCrImagesShowTheirColours) {
    const std::uint16_t colours[2][3] = {{200, 30, 60}, {20, 180, 250}};
    tiff_layout jpeg;
    jpeg.width = 32;
    jpeg.height = 16;
    jpeg.samples = 3;
    jpeg.photometric = PHOTOMETRIC_RGB;
    jpeg.compression = COMPRESSION_JPEG;
    jpeg.jpeg_quality = 100;
    jpeg.rows_per_strip = 16;
    std::vector<std::uint16_t> samples;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
            samples.insert(samples.end(), colours[x / 16], colours[x / 16] + 3);
    const test_image image = decode_with_module(encode_tiff(jpeg, samples));
    ASSERT_EQ(image.width, 32);
    ASSERT_EQ(image.maxval, 255u);
    for (int half = 0; half < 2; ++half) {
        const pixel p = image.at(half * 16 + 8, 8);
        EXPECT_NEAR(double(p.r), colours[half][0], 3) << half;
        EXPECT_NEAR(double(p.g), colours[half][1], 3) << half;
        EXPECT_NEAR(double(p.b), colours[half][2], 3) << half;
    }

    // Uncompressed YCbCr, not subsampled: neutral chroma shows greys of the luma.
    tiff_layout ycbcr;
    ycbcr.width = 4;
    ycbcr.height = 2;
    ycbcr.samples = 3;
    ycbcr.photometric = PHOTOMETRIC_YCBCR;
    std::vector<std::uint16_t> luma;
    for (int k = 0; k < 8; ++k)
        luma.insert(luma.end(), {std::uint16_t(k * 30 + 10), 128, 128});
    const test_image grey = decode_with_module(encode_tiff(ycbcr, luma));
    ASSERT_EQ(grey.width, 4);
    for (int k = 0; k < 8; ++k) {
        const pixel p = grey.pixels[std::size_t(k)];
        EXPECT_NEAR(double(p.r), k * 30 + 10, 2) << k;
        EXPECT_EQ(p.r, p.g) << k;
        EXPECT_EQ(p.g, p.b) << k;
    }
}

std::string small_rgb_tiff(int compression) {
    tiff_layout layout;
    layout.width = 9;
    layout.height = 7;
    layout.samples = 3;
    layout.photometric = PHOTOMETRIC_RGB;
    layout.rows_per_strip = 2;
    layout.compression = compression;
    std::vector<std::uint16_t> samples;
    for (int k = 0; k < 9 * 7 * 3; ++k)
        samples.push_back(std::uint16_t(k * 7 % 256));
    return encode_tiff(layout, samples);
}

// A strip whose data libtiff cannot decode is named, with libtiff's words and where its data
// starts: libtiff writes the first strip right after the 8-byte header.
TEST(TiffModule, NamesTheStripThatCannotBeRead) {
    std::string tiff = small_rgb_tiff(COMPRESSION_LZW);
    for (std::size_t k = 8; k < 20; ++k)
        tiff[k] = char(0xff); // 9-bit codes of 511, not yet in the table
    try {
        decode_with_module(tiff);
        ADD_FAILURE() << "decoded";
    } catch (const tollax::input_error& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("TIFF: strip 0 cannot be read (libtiff: "))
            << e.what();
        EXPECT_EQ(e.offset(), 8u);
    }
}

TEST(TiffModule, EveryCutFileIsRefused) {
    for (int compression : {COMPRESSION_NONE, COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE}) {
        const std::string whole = small_rgb_tiff(compression);
        ASSERT_NO_THROW(decode_with_module(whole));
        for (std::size_t length = 0; length < whole.size(); length += 3)
            EXPECT_THROW(decode_with_module(whole.substr(0, length)), tollax::input_error)
                << "compression " << compression << " cut to " << length << " of " << whole.size()
                << " bytes";
    }
}

// Whatever byte is damaged, the decoder refuses the file or decodes every pixel of it.
TEST(TiffModule, CorruptBytesAreRefusedOrDecodedSafely) {
    for (int compression : {COMPRESSION_NONE, COMPRESSION_LZW, COMPRESSION_PACKBITS}) {
        const std::string whole = small_rgb_tiff(compression);
        int refused = 0;
        for (std::size_t at = 0; at < whole.size(); ++at)
            for (unsigned char replacement : {0x00, 0xff, 0x81}) {
                std::string damaged = whole;
                damaged[at] = char(replacement);
                refused += refused_or_decoded_safely(damaged);
            }
        EXPECT_GT(refused, 0) << compression;
    }
}

// A tiny file whose header claims 65500 x 65500 pixels is refused at its header, before any
// pixel memory, when its compression cannot make that much of it.
TEST(TiffModule, BombHeaderIsRefusedAtTheHeader) {
    for (int compression :
         {COMPRESSION_NONE, COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE, COMPRESSION_PACKBITS}) {
        std::string bomb = small_rgb_tiff(compression);
        const auto* bytes = reinterpret_cast<const unsigned char*>(bomb.data());
        // The width and height entries (tags 256 and 257, LONG or SHORT) of the only directory.
        std::uint32_t directory;
        std::memcpy(&directory, bytes + 4, 4);
        std::uint16_t entries;
        std::memcpy(&entries, bytes + directory, 2);
        for (std::uint16_t k = 0; k < entries; ++k) {
            char* entry = bomb.data() + directory + 2 + 12 * k;
            std::uint16_t tag, type;
            std::memcpy(&tag, entry, 2);
            std::memcpy(&type, entry + 2, 2);
            if (tag != 256 && tag != 257) continue;
            const std::uint32_t huge = 65500;
            if (type == TIFF_SHORT) {
                const std::uint16_t huge16 = huge;
                std::memcpy(entry + 8, &huge16, 2);
            } else {
                std::memcpy(entry + 8, &huge, 4);
            }
        }
        try {
            decode_with_module(bomb);
            ADD_FAILURE() << "compression " << compression << ": the bomb was decoded";
        } catch (const tollax::input_error& error) {
            EXPECT_NE(std::string(error.what()).find("bytes"), std::string::npos)
                << compression << ": " << error.what();
        }
    }
}

// A tag libtiff does not know draws a warning, which is dropped; neither it nor a failure
// writes anything to standard error.
TEST(TiffModule, WarningsAndFailuresAreSilent) {
    tiff_layout layout;
    layout.width = 2;
    layout.height = 3;
    layout.orientation = 3;
    const std::string turned = encode_tiff(layout, {1, 2, 3, 4, 5, 6});
    // The Orientation entry (tag 274, a SHORT) renamed to an unknown tag: the image as stored.
    // libtiff writes in the machine's byte order.
    const bool big_endian = turned.starts_with("MM");
    const std::string orientation_tag =
        big_endian ? std::string("\x01\x12\x00\x03", 4) : std::string("\x12\x01\x03\x00", 4);
    const std::size_t entry = turned.find(orientation_tag);
    ASSERT_NE(entry, std::string::npos);
    std::string unknown = turned;
    unknown.replace(entry, 2, big_endian ? "\xfd\xe8" : "\xe8\xfd");
    const std::string written = captured_stderr([&] {
        const test_image image = decode_with_module(unknown);
        EXPECT_EQ(image.at(0, 0).r, 1u);
        EXPECT_EQ(image.at(1, 2).r, 6u);
        EXPECT_THROW(decode_with_module(turned.substr(0, turned.size() - 20)), tollax::input_error);
    });
    EXPECT_EQ(written, "");
}

// A small image whose tiles claim 2^20 x 2^20 pixels, compressed by a coding of unbounded
// ratio: refused, without allocating a tile of a terabyte.
TEST(TiffModule, HugeTilesAreRefused) {
    if (!TIFFIsCODECConfigured(COMPRESSION_ZSTD)) GTEST_SKIP() << "this libtiff lacks Zstandard";
    tiff_layout layout;
    layout.width = 16;
    layout.height = 16;
    layout.tile_size = 16;
    layout.compression = COMPRESSION_ZSTD;
    std::string file = encode_tiff(layout, std::vector<std::uint16_t>(256, 7));
    ASSERT_EQ(decode_with_module(file).at(3, 3).r, 7u);
    std::uint32_t directory;
    std::memcpy(&directory, file.data() + 4, 4);
    std::uint16_t entries;
    std::memcpy(&entries, file.data() + directory, 2);
    int patched = 0;
    for (std::uint16_t k = 0; k < entries; ++k) {
        char* entry = file.data() + directory + 2 + 12 * k;
        std::uint16_t tag;
        std::memcpy(&tag, entry, 2);
        if (tag == TIFFTAG_TILEWIDTH || tag == TIFFTAG_TILELENGTH) {
            const std::uint16_t long_type = TIFF_LONG;
            const std::uint32_t huge = 1u << 20;
            std::memcpy(entry + 2, &long_type, 2);
            std::memcpy(entry + 8, &huge, 4);
            ++patched;
        }
    }
    ASSERT_EQ(patched, 2);
    EXPECT_THROW(decode_with_module(file), tollax::input_error);
}

// A file of the fuzz target's fixtures.
std::string fuzz_fixture(const std::string& name) {
    std::ifstream in(ILEAFCONV_SOURCE_DIR "/tests/fixtures/fuzz/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The file with the SHORT value of a tag of its first directory replaced: a little-endian
// file, read and written byte by byte whatever the machine's byte order.
std::string with_short_tag(std::string file, std::uint16_t wanted, std::uint16_t value) {
    const auto byte = [&](std::size_t at) { return std::size_t(std::uint8_t(file[at])); };
    const std::size_t directory = byte(4) | byte(5) << 8 | byte(6) << 16 | byte(7) << 24;
    const std::size_t entries = byte(directory) | byte(directory + 1) << 8;
    for (std::size_t k = 0; k < entries; ++k) {
        const std::size_t entry = directory + 2 + 12 * k;
        if ((byte(entry) | byte(entry + 1) << 8) != wanted) continue;
        file[entry + 8] = char(value & 0xff);
        file[entry + 9] = char(value >> 8);
    }
    return file;
}

// Files of a few bytes whose strips or tiles would take hundreds of megabytes: each refused
// at its header, before a buffer is allocated, by the rule it breaks.
TEST(TiffModule, BuffersBeyondTheImageOrTheFileAreRefusedAtTheHeader) {
    const std::string samples_256 = fuzz_fixture("tiff-zstd-strip-of-256-samples.tif");
    const struct {
        const char* name;
        std::string file;
        std::string message;
    } cases[] = {
        // A 16 x 16 JPEG image in tiles of 32768 x 32768, a gigabyte each.
        {"tiles_far_beyond_the_image", fuzz_fixture("tiff-jpeg-tiles-of-a-gigabyte.tif"),
         "TIFF: tiles of 32768 x 32768 pixels take 1073741824 bytes each, far more than the "
         "image of 16 x 16 pixels: expected at most 1048576"},
        // 1024 x 1024 pixels of 256 samples in one strip of 130 bytes, which Zstandard cannot
        // make 256 MiB of.
        {"zstd_beyond_the_file", samples_256,
         "TIFF: the image's samples take 268435456 bytes, more than its compression makes of a "
         "file of 130 bytes"},
        // The same in JPEG, whose ratio nothing bounds: more than its pixels take decoded.
        {"jpeg_beyond_the_pixels",
         with_short_tag(samples_256, TIFFTAG_COMPRESSION, COMPRESSION_JPEG),
         "TIFF: the image's samples take 268435456 bytes, more than its pixels take decoded "
         "(12582912 bytes), in a compression whose output its input does not bound"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            decode_with_module(c.file);
            ADD_FAILURE() << "decoded";
        } catch (const tollax::input_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(TiffModule, UnreadSampleKindsAreRefused) {
    tiff_layout floating;
    floating.bits = 16;
    floating.sample_format = SAMPLEFORMAT_IEEEFP;
    EXPECT_THROW(decode_with_module(encode_tiff(floating, {0})), tollax::input_error);
    tiff_layout signed_samples;
    signed_samples.sample_format = SAMPLEFORMAT_INT;
    EXPECT_THROW(decode_with_module(encode_tiff(signed_samples, {5})), tollax::input_error);
    EXPECT_THROW(decode_with_module("II*\0garbage"), tollax::input_error);
    EXPECT_THROW(decode_with_module(""), tollax::input_error);
}

} // namespace
