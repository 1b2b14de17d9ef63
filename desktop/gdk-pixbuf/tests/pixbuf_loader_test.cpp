// SPDX-License-Identifier: MIT
// The gdk-pixbuf loader through gdk-pixbuf's own interface, as viewers use it, with the
// build's loaders cache and the MIME package registered in a scratch data directory (on Linux
// gdk-pixbuf picks a loader by the shared-mime-info type of the file's first bytes): rasters
// that ileafconv makes of small images, at 1, 8 and 24 bits per pixel, give the pixels that
// ileaf2pnm gives, whole or in pieces of any size; every raster cut short and every corrupt
// one is a GError that carries the reader's message, with nothing on standard error;
// gdk-pixbuf-thumbnailer makes a thumbnail of a raster; and the format is writable: pixbufs
// saved as rasters give the bytes that ileafconv makes of the same pixels saved as PNG, with
// the options "colors" and "dither" as its --colors and --no-dither, and load back as the
// pixels written, while a bad option, a failing save function, a full disk and a pixbuf too
// large are GErrors.
#include "captured_stdout.h"
#include "child_process.h"
#include "raster_header.h"
#include "sample_images.h"
#include "test_image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <tollax/tollax.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The build's loader and MIME type, for gdk-pixbuf and the programs the tests start: a
// scratch data directory with the MIME package registered, and the loaders cache.
class build_tree_desktop {
  public:
    build_tree_desktop() {
        fs::create_directories(data_.path() / "mime" / "packages");
        fs::create_directories(data_.path() / "home");
        fs::copy_file(ILEAFCONV_MIME_PACKAGE, data_.path() / "mime" / "packages" / "interleaf.xml");
        setenv("XDG_DATA_DIRS", data_.path().c_str(), 1);
        setenv("XDG_DATA_HOME", (data_.path() / "home").c_str(), 1);
        const child::result update =
            child::run({"update-mime-database", (data_.path() / "mime").string()});
        if (!update.exited_with(0))
            throw std::runtime_error("update-mime-database: " + update.describe() + update.err);
        setenv("GDK_PIXBUF_MODULE_FILE", ILEAFCONV_PIXBUF_LOADERS_CACHE, 1);
    }

  private:
    child::temp_dir data_;
};

// gdk-pixbuf reads its environment once: set before its first use, in every test.
void use_build_tree_loader() {
    static const build_tree_desktop desktop;
}

class PixbufTest : public testing::Test {
  protected:
    void SetUp() override { use_build_tree_loader(); }
};

// A 2-colour image (1 bit per pixel) of a width that is no multiple of 8.
test_image two_colours() {
    test_image image{13, 5, 255, {}};
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            image.pixels.push_back((x * y + x) % 3 == 0 ? pixel{0, 0, 0} : pixel{255, 255, 255});
    return image;
}

// 40 colours (8 bits per pixel) at an odd width, whose rows are padded.
test_image forty_colours() {
    test_image image{17, 6, 255, {}};
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const pixval i = pixval((x + 3 * y) % 40);
            image.pixels.push_back({i * 53 % 256, i * 97 % 256, 255 - i});
        }
    return image;
}

// The image as ileafconv converts it.
std::string raster_of(const test_image& image) {
    const child::temp_dir dir;
    const child::result made = child::run(
        {child::program(), "-q", dir.write("image.ppm", encode_pnm(image, pnm_encoding::raw_ppm))});
    if (!made.exited_with(0)) throw std::runtime_error("ileafconv: " + made.describe() + made.err);
    return made.out;
}

int depth_of(const std::string& raster) {
    return (static_cast<unsigned char>(raster.at(22)) << 8) |
           static_cast<unsigned char>(raster[23]);
}

struct decoding {
    std::string pixels; // 8-bit RGB, row after row, without padding
    std::string message;
};

// ileaf2pnm's reading of a raster: its pixels as 8-bit RGB, or its message, without the
// program's and the file's names.
decoding ileaf2pnm(const std::string& raster) {
    const child::temp_dir dir;
    const fs::path file = dir.write("in.leaf", raster);
    const child::result decoded = child::run({child::decoder_program(), file.string()});
    if (!decoded.exited_with(0)) {
        const std::string prefix = "ileaf2pnm: " + file.string() + ": ";
        if (decoded.err.rfind(prefix, 0) != 0 || decoded.err.back() != '\n')
            throw std::runtime_error("ileaf2pnm's message: " + decoded.err);
        return {"", decoded.err.substr(prefix.size(), decoded.err.size() - prefix.size() - 1)};
    }
    const tollax::image image = tollax::read_image(decoded.out.data(), decoded.out.size());
    decoding result;
    for (const pixel& p : pixels_of(image))
        for (pixval sample : {p.r, p.g, p.b})
            result.pixels.push_back(char(sample * 255 / image.maxval));
    return result;
}

std::string pixels_of(GdkPixbuf* pixbuf) {
    EXPECT_EQ(gdk_pixbuf_get_colorspace(pixbuf), GDK_COLORSPACE_RGB);
    EXPECT_EQ(gdk_pixbuf_get_n_channels(pixbuf), 3);
    EXPECT_FALSE(gdk_pixbuf_get_has_alpha(pixbuf));
    EXPECT_EQ(gdk_pixbuf_get_bits_per_sample(pixbuf), 8);
    const int width = gdk_pixbuf_get_width(pixbuf);
    const auto* pixels = reinterpret_cast<const char*>(gdk_pixbuf_read_pixels(pixbuf));
    std::string rgb;
    for (int y = 0; y < gdk_pixbuf_get_height(pixbuf); ++y)
        rgb.append(pixels + std::size_t(y) * std::size_t(gdk_pixbuf_get_rowstride(pixbuf)),
                   std::size_t(width) * 3);
    return rgb;
}

// What a loader of the format gave: its pixbuf, or its error, and what it announced.
struct loading {
    GdkPixbuf* pixbuf = nullptr; // the loader's, valid while it lives
    std::string error;           // the GError's message, when it failed
    int error_code = -1;
    int prepared = 0;
    std::vector<int> rows_updated; // the row of each area-updated, which must be whole rows
    bool whole_rows = true;
};

// A loader of the format fed the raster in pieces of piece bytes (all at once for 0).
class format_loader {
  public:
    format_loader() {
        GError* error = nullptr;
        loader_ = gdk_pixbuf_loader_new_with_type("interleaf", &error);
        if (loader_ == nullptr) {
            const std::string message = error->message;
            g_error_free(error);
            throw std::runtime_error("no loader of the type interleaf: " + message);
        }
        g_signal_connect(loader_, "area-prepared", G_CALLBACK(on_prepared), &result_);
        g_signal_connect(loader_, "area-updated", G_CALLBACK(on_updated), &result_);
    }
    format_loader(const format_loader&) = delete;
    format_loader& operator=(const format_loader&) = delete;
    ~format_loader() { g_object_unref(loader_); }

    const loading& load(const std::string& bytes, std::size_t piece) {
        const auto* data = reinterpret_cast<const guchar*>(bytes.data());
        GError* error = nullptr;
        bool good = true;
        for (std::size_t at = 0; good && at < bytes.size();
             at += piece == 0 ? bytes.size() : piece) {
            const std::size_t size = piece == 0 ? bytes.size() : std::min(piece, bytes.size() - at);
            good = gdk_pixbuf_loader_write(loader_, data + at, size, &error);
        }
        if (good) good = gdk_pixbuf_loader_close(loader_, &error);
        if (!good) {
            EXPECT_TRUE(error != nullptr && error->domain == GDK_PIXBUF_ERROR);
            result_.error = error != nullptr ? error->message : "(no GError)";
            result_.error_code = error != nullptr ? error->code : -1;
            if (error != nullptr) g_error_free(error);
        }
        result_.pixbuf = gdk_pixbuf_loader_get_pixbuf(loader_);
        return result_;
    }

  private:
    static void on_prepared(GdkPixbufLoader*, loading* result) { ++result->prepared; }
    static void on_updated(GdkPixbufLoader* loader, int x, int y, int width, int height,
                           loading* result) {
        GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        if (x != 0 || height != 1 || width != gdk_pixbuf_get_width(pixbuf))
            result->whole_rows = false;
        result->rows_updated.push_back(y);
    }

    GdkPixbufLoader* loader_;
    loading result_;
};

struct depth_case {
    const char* name;
    int bits_per_pixel;
    test_image (*image)();
};

test_image true_colours() {
    return random_colours(37, 9, 255, 25);
}

void PrintTo(const depth_case& c, std::ostream* out) {
    *out << c.name;
}

const depth_case depth_cases[] = {
    {"OneBit", 1, two_colours},
    {"EightBits", 8, forty_colours},
    {"TwentyFourBits", 24, true_colours},
};

class PixbufDepthTest : public PixbufTest, public testing::WithParamInterface<depth_case> {
  protected:
    void SetUp() override {
        PixbufTest::SetUp();
        raster_ = raster_of(GetParam().image());
        ASSERT_EQ(depth_of(raster_), GetParam().bits_per_pixel);
        expected_ = ileaf2pnm(raster_);
        ASSERT_EQ(expected_.message, "");
    }

    std::string raster_;
    decoding expected_;
};

TEST_P(PixbufDepthTest, FileGivesIleaf2pnmsPixels) {
    const child::temp_dir dir;
    const fs::path file = dir.write("photo.leaf", raster_);
    const test_image image = GetParam().image();
    std::string pixels;
    const std::string err = captured_stderr([&] {
        GError* error = nullptr;
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file.c_str(), &error);
        ASSERT_NE(pixbuf, nullptr) << error->message;
        EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), image.width);
        EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), image.height);
        pixels = pixels_of(pixbuf);
        g_object_unref(pixbuf);

        // The size alone, from the header.
        int width = 0;
        int height = 0;
        GdkPixbufFormat* format = gdk_pixbuf_get_file_info(file.c_str(), &width, &height);
        ASSERT_NE(format, nullptr);
        gchar* name = gdk_pixbuf_format_get_name(format);
        EXPECT_STREQ(name, "interleaf");
        g_free(name);
        EXPECT_EQ(width, image.width);
        EXPECT_EQ(height, image.height);
    });
    EXPECT_EQ(pixels, expected_.pixels);
    EXPECT_EQ(err, "");
}

// A loader of no given type recognises the raster by its first bytes.
TEST_P(PixbufDepthTest, LoaderRecognisesTheRaster) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GError* error = nullptr;
    const bool loaded =
        gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(raster_.data()),
                                raster_.size(), &error) &&
        gdk_pixbuf_loader_close(loader, &error);
    ASSERT_TRUE(loaded) << error->message;
    gchar* name = gdk_pixbuf_format_get_name(gdk_pixbuf_loader_get_format(loader));
    EXPECT_STREQ(name, "interleaf");
    g_free(name);
    EXPECT_EQ(pixels_of(gdk_pixbuf_loader_get_pixbuf(loader)), expected_.pixels);
    g_object_unref(loader);
}

TEST_P(PixbufDepthTest, PiecesOfEverySizeGiveTheSamePixels) {
    const int height = GetParam().image().height;
    std::vector<int> every_row(std::size_t(height), 0);
    for (int y = 0; y < height; ++y)
        every_row[std::size_t(y)] = y;
    const std::string err = captured_stderr([&] {
        for (std::size_t piece = 1; piece <= raster_.size(); ++piece) {
            format_loader loader;
            const loading& loaded = loader.load(raster_, piece);
            ASSERT_EQ(loaded.error, "") << "pieces of " << piece << " bytes";
            ASSERT_NE(loaded.pixbuf, nullptr);
            EXPECT_EQ(loaded.prepared, 1);
            EXPECT_TRUE(loaded.whole_rows);
            EXPECT_EQ(loaded.rows_updated, every_row) << "pieces of " << piece << " bytes";
            ASSERT_EQ(pixels_of(loaded.pixbuf), expected_.pixels) << "pieces of " << piece;
        }
    });
    EXPECT_EQ(err, "");
}

// Each cut is refused at the end of the input, with the message ileaf2pnm gives (compared at
// each step's edges, where the message changes), and the rows before the cut shown.
TEST_P(PixbufDepthTest, EveryCutLengthIsAnError) {
    const int width = GetParam().image().width;
    const std::size_t palette = GetParam().bits_per_pixel == 8 ? 768 : 0;
    const std::size_t row_size =
        (raster_.size() - 31 - palette) / std::size_t(GetParam().image().height);
    const auto at_an_edge = [&](std::size_t cut) {
        const std::size_t at = cut < 31 + palette ? cut : (cut - 31 - palette) % row_size;
        return cut <= 1 || cut == 30 || cut == 31 || cut == 32 || cut == 31 + palette || at == 0 ||
               at == 1 || at + 1 == row_size;
    };
    const std::string err = captured_stderr([&] {
        for (std::size_t cut = 0; cut < raster_.size(); ++cut) {
            format_loader loader;
            const loading& loaded = loader.load(raster_.substr(0, cut), 1 + cut % 7);
            EXPECT_EQ(loaded.error_code, GDK_PIXBUF_ERROR_CORRUPT_IMAGE) << "cut at " << cut;
            const std::string offset = " at byte offset " + std::to_string(cut);
            ASSERT_GE(loaded.error.size(), offset.size()) << "cut at " << cut;
            EXPECT_EQ(loaded.error.substr(loaded.error.size() - offset.size()), offset)
                << loaded.error;
            EXPECT_EQ(loaded.error.find('\n'), std::string::npos) << loaded.error;
            if (at_an_edge(cut)) {
                EXPECT_EQ(loaded.error, ileaf2pnm(raster_.substr(0, cut)).message);
            }
            // The rows that came whole are in the pixbuf, made at the header.
            const std::size_t rows = cut < 31 + palette ? 0 : (cut - 31 - palette) / row_size;
            EXPECT_EQ(loaded.rows_updated.size(), rows) << "cut at " << cut;
            if (rows > 0) {
                ASSERT_NE(loaded.pixbuf, nullptr);
                EXPECT_EQ(pixels_of(loaded.pixbuf).substr(0, rows * 3 * std::size_t(width)),
                          expected_.pixels.substr(0, rows * 3 * std::size_t(width)));
            }
        }
    });
    EXPECT_EQ(err, "");
}

INSTANTIATE_TEST_SUITE_P(Depths, PixbufDepthTest, testing::ValuesIn(depth_cases),
                         [](const auto& info) { return std::string(info.param.name); });

std::string palette_of(int colours) {
    std::string palette(768, '\0');
    for (int i = 0; i < colours; ++i)
        palette[std::size_t(i)] = char(i);
    return palette;
}

struct corrupt_case {
    const char* name;
    std::string raster;
    const char* message; // empty: ileaf2pnm's
};

void PrintTo(const corrupt_case& c, std::ostream* out) {
    *out << c.name;
}

class CorruptRasterTest : public PixbufTest, public testing::WithParamInterface<corrupt_case> {};

const corrupt_case corrupt_cases[] = {
    {"Signature", "\x89OPT" + raster_header({.width = 2, .height = 1}).substr(4) + "abcdef", ""},
    {"Version", raster_header({.width = 2, .height = 1, .version = 3}) + "abcdef", ""},
    {"ByteOrder",
     raster_header({.width = 2, .height = 1, .byte_order = "\x04\x03\x02\x01"}) + "abcdef", ""},
    {"Depth", raster_header({.width = 2, .height = 1, .bits_per_pixel = 4}) + "ab", ""},
    {"Kind", raster_header({.width = 2, .height = 1, .bits_per_pixel = 1, .kind = 0x29}) + "ab",
     ""},
    {"ColourCount",
     raster_header({.width = 2, .height = 1, .bits_per_pixel = 8, .colour_count = 257}) +
         palette_of(0) + "ab",
     ""},
    {"ColourIndex",
     raster_header({.width = 3, .height = 2, .bits_per_pixel = 8, .colour_count = 2}) +
         palette_of(2) + std::string("\1\0\0\0\1\2\0\0", 8),
     ""},
    {"NoPixels", raster_header({.width = 0, .height = 3}),
     "the raster is 0 x 3 pixels: an image of no pixels cannot be shown"},
};

TEST_P(CorruptRasterTest, IsAGErrorWithTheReadersMessage) {
    const std::string expected =
        *GetParam().message != '\0' ? GetParam().message : ileaf2pnm(GetParam().raster).message;
    ASSERT_NE(expected, "");
    const std::string err = captured_stderr([&] {
        for (std::size_t piece : {std::size_t(0), std::size_t(1), std::size_t(5)}) {
            format_loader loader;
            const loading& loaded = loader.load(GetParam().raster, piece);
            EXPECT_EQ(loaded.error_code, GDK_PIXBUF_ERROR_CORRUPT_IMAGE);
            EXPECT_EQ(loaded.error, expected) << "pieces of " << piece << " bytes";
        }
        // gdk-pixbuf puts the file's name before the message.
        const child::temp_dir dir;
        const fs::path file = dir.write("bad.leaf", GetParam().raster);
        GError* error = nullptr;
        EXPECT_EQ(gdk_pixbuf_new_from_file(file.c_str(), &error), nullptr);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->code, GDK_PIXBUF_ERROR_CORRUPT_IMAGE);
        EXPECT_TRUE(std::string(error->message).ends_with(file.string() + "\u201d: " + expected))
            << error->message;
        g_error_free(error);
    });
    EXPECT_EQ(err, "");
}

INSTANTIATE_TEST_SUITE_P(Headers, CorruptRasterTest, testing::ValuesIn(corrupt_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A header that claims more pixels than the process may hold is refused there, as a lack of
// memory, before any is allocated: under an address space of 1 GiB more than the process
// takes, far below the 12 GiB pixbuf of the largest raster, whatever the machine's memory.
TEST_F(PixbufTest, RasterBeyondTheMemoryCeilingIsRefusedAtItsHeader) {
#ifdef ILEAFCONV_SANITIZED
    GTEST_SKIP() << "a process built with the sanitizers cannot run under an address-space limit";
#endif
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    ASSERT_TRUE(statm >> pages);
    const std::uint64_t address_space = pages * std::uint64_t(sysconf(_SC_PAGESIZE)) + (1ull << 30);
    ASSERT_LT(address_space, 65535ull * 65535ull * 3);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
    if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < address_space)
        GTEST_SKIP() << "the address space is limited to " << saved.rlim_max << " bytes already";
    const rlimit lowered{address_space, saved.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_AS, &lowered), 0);
    format_loader loader;
    const loading& loaded =
        loader.load(raster_header({.width = 65535, .height = 65535}) + "abc", 1);
    setrlimit(RLIMIT_AS, &saved);
    EXPECT_EQ(loaded.error_code, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY);
    EXPECT_TRUE(loaded.error.starts_with("the image is 65535 x 65535 pixels")) << loaded.error;
    EXPECT_EQ(loaded.prepared, 0);
}

// gdk-pixbuf-thumbnailer, as a file manager runs it, scales a raster of four colour blocks
// into a PNG of the asked size. The loader is built with the sanitizers in the sanitizer
// build, and the thumbnailer is not: their run-time libraries are loaded into it first.
TEST_F(PixbufTest, ThumbnailerMakesAPngThumbnail) {
    if (!child::in_path("gdk-pixbuf-thumbnailer"))
        GTEST_SKIP() << "gdk-pixbuf-thumbnailer is not installed (libgdk-pixbuf2.0-bin)";
    test_image image{128, 96, 255, {}};
    const pixel blocks[] = {{200, 30, 30}, {30, 200, 30}, {30, 30, 200}, {240, 240, 40}};
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            image.pixels.push_back(blocks[(y / 48) * 2 + x / 64]);
    const child::temp_dir dir;
    const fs::path raster = dir.write("photo.leaf", raster_of(image));
    const fs::path thumbnail = dir.path() / "photo.png";
    std::vector<std::string> command = {"gdk-pixbuf-thumbnailer", "-s", "64", raster.string(),
                                        thumbnail.string()};
    if (*ILEAFCONV_SANITIZER_PRELOAD != '\0')
        command.insert(command.begin(), {"env", "LD_PRELOAD=" ILEAFCONV_SANITIZER_PRELOAD,
                                         "ASAN_OPTIONS=detect_leaks=0"});
    const child::result made = child::run(command);
    ASSERT_TRUE(made.exited_with(0)) << made.describe() << made.err;
    EXPECT_EQ(made.err, "");

    const std::string png = child::read_file(thumbnail);
    ASSERT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    ASSERT_NE(loader, nullptr);
    ASSERT_TRUE(gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()),
                                        png.size(), nullptr) &&
                gdk_pixbuf_loader_close(loader, nullptr));
    GdkPixbuf* small = gdk_pixbuf_loader_get_pixbuf(loader);
    ASSERT_EQ(gdk_pixbuf_get_width(small), 64);
    ASSERT_EQ(gdk_pixbuf_get_height(small), 48);
    const int channels = gdk_pixbuf_get_n_channels(small);
    const guint8* pixels = gdk_pixbuf_read_pixels(small);
    for (int block = 0; block < 4; ++block) {
        const int x = 16 + 32 * (block % 2);
        const int y = 12 + 24 * (block / 2);
        const guint8* p = pixels + y * gdk_pixbuf_get_rowstride(small) + x * channels;
        EXPECT_EQ((pixel{p[0], p[1], p[2]}), blocks[block]) << "block " << block;
    }
    g_object_unref(loader);
}

// --- Saving ---

TEST_F(PixbufTest, FormatIsWritableWithTwoOptions) {
    GSList* formats = gdk_pixbuf_get_formats();
    GdkPixbufFormat* interleaf = nullptr;
    for (GSList* f = formats; f != nullptr; f = f->next) {
        gchar* name = gdk_pixbuf_format_get_name(static_cast<GdkPixbufFormat*>(f->data));
        if (std::string_view(name) == "interleaf")
            interleaf = static_cast<GdkPixbufFormat*>(f->data);
        g_free(name);
    }
    g_slist_free(formats);
    ASSERT_NE(interleaf, nullptr);
    EXPECT_TRUE(gdk_pixbuf_format_is_writable(interleaf));
    EXPECT_TRUE(gdk_pixbuf_format_is_save_option_supported(interleaf, "colors"));
    EXPECT_TRUE(gdk_pixbuf_format_is_save_option_supported(interleaf, "dither"));
    EXPECT_FALSE(gdk_pixbuf_format_is_save_option_supported(interleaf, "quality"));
}

// A pixbuf of the given shape, its rows `padding` bytes longer than its pixels (the padding
// filled with bytes that no pixel has), pixel k of colour first_colour + k mod colours. With
// alpha, pixels are transparent, opaque or half transparent in turn.
struct pixbuf_shape {
    const char* name;
    int width;
    int height;
    bool alpha;
    int padding;
    int colours;
    int bits_per_pixel; // of the raster made of it without options
    int first_colour = 0;
    // Whether the raster holds the pixels: at 1 bit per pixel a raster is black and white.
    bool colours_kept = true;
};

void PrintTo(const pixbuf_shape& s, std::ostream* out) {
    *out << s.name;
}

// Colour i of 259 distinct colours: white, black, then others.
pixel colour_number(int i) {
    if (i < 2) return i == 0 ? pixel{255, 255, 255} : pixel{0, 0, 0};
    return {pixval(i % 256), pixval(40 + 100 * (i / 256)), pixval(i * 37 % 256)};
}

int alpha_of_pixel(std::size_t k) {
    const int alphas[] = {0, 255, 128};
    return alphas[k % 3];
}

GdkPixbuf* make_pixbuf(const pixbuf_shape& shape) {
    const int channels = shape.alpha ? 4 : 3;
    const int stride = shape.width * channels + shape.padding;
    auto* pixels = static_cast<guchar*>(g_malloc(std::size_t(stride) * std::size_t(shape.height)));
    std::memset(pixels, 0xa5, std::size_t(stride) * std::size_t(shape.height));
    for (int y = 0; y < shape.height; ++y)
        for (int x = 0; x < shape.width; ++x) {
            const std::size_t k = std::size_t(y) * std::size_t(shape.width) + std::size_t(x);
            const pixel p = colour_number(shape.first_colour + int(k % std::size_t(shape.colours)));
            guchar* at = pixels + std::size_t(y) * std::size_t(stride) + std::size_t(x * channels);
            at[0] = guchar(p.r);
            at[1] = guchar(p.g);
            at[2] = guchar(p.b);
            if (shape.alpha) at[3] = guchar(alpha_of_pixel(k));
        }
    return gdk_pixbuf_new_from_data(
        pixels, GDK_COLORSPACE_RGB, shape.alpha, 8, shape.width, shape.height, stride,
        [](guchar* data, gpointer) { g_free(data); }, nullptr);
}

// The pixbuf's pixels as a raster holds them: 8-bit RGB, alpha composited over white, rounded.
std::string composited_pixels(GdkPixbuf* pixbuf) {
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    std::string rgb;
    for (int y = 0; y < gdk_pixbuf_get_height(pixbuf); ++y)
        for (int x = 0; x < gdk_pixbuf_get_width(pixbuf); ++x) {
            const guint8* p = pixels + y * gdk_pixbuf_get_rowstride(pixbuf) + x * channels;
            const int alpha = channels == 4 ? p[3] : 255;
            for (int c = 0; c < 3; ++c)
                rgb.push_back(char((p[c] * alpha + 255 * (255 - alpha) + 127) / 255));
        }
    return rgb;
}

// Options as gdk-pixbuf's savers take them, and the arguments of ileafconv that they mean.
struct save_options {
    std::vector<std::string> keys_and_values;
    std::vector<std::string> ileafconv_arguments;
};

// gdk-pixbuf's arrays of keys and of values, which point into the options.
struct option_arrays {
    explicit option_arrays(const std::vector<std::string>& keys_and_values) {
        for (std::size_t i = 0; i < keys_and_values.size(); i += 2) {
            keys.push_back(const_cast<char*>(keys_and_values[i].c_str()));
            values.push_back(const_cast<char*>(keys_and_values[i + 1].c_str()));
        }
        keys.push_back(nullptr);
        values.push_back(nullptr);
    }
    std::vector<char*> keys;
    std::vector<char*> values;
};

struct saving {
    std::string bytes;
    GError* error = nullptr; // the caller's to free
};

saving save_to_buffer(GdkPixbuf* pixbuf, const char* type,
                      const std::vector<std::string>& keys_and_values = {}) {
    option_arrays options(keys_and_values);
    saving result;
    gchar* buffer = nullptr;
    gsize size = 0;
    if (gdk_pixbuf_save_to_bufferv(pixbuf, &buffer, &size, type, options.keys.data(),
                                   options.values.data(), &result.error)) {
        result.bytes.assign(buffer, size);
        g_free(buffer);
    }
    return result;
}

saving save_to_file(GdkPixbuf* pixbuf, const fs::path& file,
                    const std::vector<std::string>& keys_and_values = {}) {
    option_arrays options(keys_and_values);
    saving result;
    if (gdk_pixbuf_savev(pixbuf, file.c_str(), "interleaf", options.keys.data(),
                         options.values.data(), &result.error))
        result.bytes = child::read_file(file);
    return result;
}

std::string message_of(GError* error) {
    return error != nullptr ? error->message : "";
}

class PixbufSaveTest : public PixbufTest, public testing::WithParamInterface<pixbuf_shape> {
  protected:
    void SetUp() override {
        PixbufTest::SetUp();
#ifndef ILEAFCONV_PNG_MODULE
        GTEST_SKIP() << "ileafconv reads PNG through the PNG module, which is not built";
#endif
        pixbuf_ = make_pixbuf(GetParam());
    }
    void TearDown() override {
        if (pixbuf_ != nullptr) g_object_unref(pixbuf_);
    }

    // What ileafconv makes of the pixbuf saved as PNG by gdk-pixbuf, with these arguments.
    std::string ileafconv_raster(const std::vector<std::string>& arguments) const {
        const saving png = save_to_buffer(pixbuf_, "png");
        if (png.error != nullptr) throw std::runtime_error("PNG: " + message_of(png.error));
        const child::temp_dir dir;
        std::vector<std::string> command = {child::program(), "-q"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        command.push_back(dir.write("pixbuf.png", png.bytes).string());
        const child::result made = child::run(command);
        if (!made.exited_with(0))
            throw std::runtime_error("ileafconv: " + made.describe() + made.err);
        return made.out;
    }

    GdkPixbuf* pixbuf_ = nullptr;
};

const pixbuf_shape save_shapes[] = {
    {"OneColour", 5, 3, false, 0, 1, 1},
    {"TwoColoursOddWidth", 13, 5, false, 0, 2, 1},
    {"TwoColoursBecomeBlackAndWhite", 9, 2, false, 0, 2, 1, 2, false},
    {"ThreeColours", 9, 4, false, 0, 3, 8},
    {"TwoHundredFiftySixColours", 17, 16, false, 0, 256, 8},
    {"TwoHundredFiftySevenColours", 19, 14, false, 0, 257, 24},
    {"OnePixel", 1, 1, false, 0, 1, 1},
    {"RowsLongerThanThePixels", 7, 6, false, 13, 40, 8},
    {"AlphaOverWhite", 11, 5, true, 0, 2, 8},
    {"AlphaManyColours", 40, 30, true, 6, 257, 24},
};

const save_options option_cases[] = {
    {{}, {}},
    {{"colors", "16"}, {"--colors", "16"}},
    {{"colors", "2", "dither", "no"}, {"--colors", "2", "--no-dither"}},
    {{"dither", "yes", "colors", "256"}, {"--colors", "256"}},
    {{"dither", "no"}, {"--no-dither"}},
};

TEST_P(PixbufSaveTest, GivesIleafconvsBytes) {
    const child::temp_dir dir;
    for (const save_options& options : option_cases) {
        std::string described;
        for (const std::string& word : options.keys_and_values)
            described += word + " ";
        const std::string expected = ileafconv_raster(options.ileafconv_arguments);
        if (options.keys_and_values.empty()) {
            EXPECT_EQ(depth_of(expected), GetParam().bits_per_pixel);
        }
        const saving file =
            save_to_file(pixbuf_, dir.path() / "saved.leaf", options.keys_and_values);
        EXPECT_EQ(message_of(file.error), "") << described;
        EXPECT_TRUE(file.bytes == expected) << described;
        const saving buffer = save_to_buffer(pixbuf_, "interleaf", options.keys_and_values);
        EXPECT_EQ(message_of(buffer.error), "") << described;
        EXPECT_TRUE(buffer.bytes == expected) << described;
        if (file.error != nullptr) g_error_free(file.error);
        if (buffer.error != nullptr) g_error_free(buffer.error);
    }
}

TEST_P(PixbufSaveTest, LoadsBackAsThePixelsWritten) {
    const saving saved = save_to_buffer(pixbuf_, "interleaf");
    ASSERT_EQ(message_of(saved.error), "");
    format_loader loader;
    const loading& loaded = loader.load(saved.bytes, 0);
    ASSERT_EQ(loaded.error, "");
    // Two colours but black and white come back as ileaf2pnm shows the raster: the darker
    // black, the lighter white.
    const std::string written = composited_pixels(pixbuf_);
    const std::string expected = GetParam().colours_kept ? written : ileaf2pnm(saved.bytes).pixels;
    EXPECT_EQ(pixels_of(loaded.pixbuf), expected);
    EXPECT_EQ(expected == written, GetParam().colours_kept);
}

INSTANTIATE_TEST_SUITE_P(Shapes, PixbufSaveTest, testing::ValuesIn(save_shapes),
                         [](const auto& info) { return std::string(info.param.name); });

// A save function that fails at a given call, with its own GError or none.
struct failing_save_function {
    int fail_at_call;
    bool sets_error;
    int calls = 0;

    static gboolean save(const gchar*, gsize, GError** error, gpointer data) {
        auto& function = *static_cast<failing_save_function*>(data);
        if (++function.calls < function.fail_at_call) return TRUE;
        if (function.sets_error)
            g_set_error_literal(error, G_FILE_ERROR, G_FILE_ERROR_PIPE, "the pipe is gone");
        return FALSE;
    }
};

struct error_case {
    const char* name;
    std::vector<std::string> keys_and_values;
    const char* message;
};

void PrintTo(const error_case& c, std::ostream* out) {
    *out << c.name;
}

class SaveOptionErrorTest : public PixbufTest, public testing::WithParamInterface<error_case> {};

const error_case option_errors[] = {
    {"UnknownKey",
     {"quality", "90"},
     "Unrecognized parameter (quality) passed to the Interleaf saver: it takes \u201ccolors\u201d "
     "(2 to 256) and \u201cdither\u201d (yes or no)"},
    {"OneColour",
     {"colors", "1"},
     "Interleaf colors must be a number between 2 and 256; value \u201c1\u201d is invalid"},
    {"TooManyColours",
     {"dither", "no", "colors", "257"},
     "Interleaf colors must be a number between 2 and 256; value \u201c257\u201d is invalid"},
    {"ColoursNotANumber",
     {"colors", "x"},
     "Interleaf colors must be a number between 2 and 256; value \u201cx\u201d is invalid"},
    {"ColoursWithSign",
     {"colors", "+16"},
     "Interleaf colors must be a number between 2 and 256; value \u201c+16\u201d is invalid"},
    {"DitherMaybe",
     {"colors", "8", "dither", "maybe"},
     "Interleaf dither must be \u201cyes\u201d or \u201cno\u201d; value \u201cmaybe\u201d is "
     "invalid"},
};

// Refused before any byte is written, whether to a file or to a save function.
TEST_P(SaveOptionErrorTest, IsAGErrorNamingTheOption) {
    GdkPixbuf* pixbuf = make_pixbuf({"Small", 4, 3, false, 0, 3, 8});
    option_arrays options(GetParam().keys_and_values);
    failing_save_function refusing{1, true};
    GError* error = nullptr;
    EXPECT_FALSE(gdk_pixbuf_save_to_callbackv(pixbuf, failing_save_function::save, &refusing,
                                              "interleaf", options.keys.data(),
                                              options.values.data(), &error));
    EXPECT_EQ(refusing.calls, 0);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain, GDK_PIXBUF_ERROR);
    EXPECT_EQ(error->code, GDK_PIXBUF_ERROR_BAD_OPTION);
    EXPECT_STREQ(error->message, GetParam().message);
    g_error_free(error);
    g_object_unref(pixbuf);
}

INSTANTIATE_TEST_SUITE_P(Options, SaveOptionErrorTest, testing::ValuesIn(option_errors),
                         [](const auto& info) { return std::string(info.param.name); });

// The encoding stops at the failing call, whose GError is given (or one of the saver's when
// the function gave none).
TEST_F(PixbufTest, FailingSaveFunctionStopsTheSave) {
    GdkPixbuf* pixbuf = make_pixbuf({"Rows", 300, 200, false, 0, 257, 24});
    for (const int fail_at_call : {1, 3})
        for (const bool sets_error : {true, false}) {
            failing_save_function function{fail_at_call, sets_error};
            GError* error = nullptr;
            EXPECT_FALSE(gdk_pixbuf_save_to_callback(pixbuf, failing_save_function::save, &function,
                                                     "interleaf", &error, nullptr));
            EXPECT_EQ(function.calls, fail_at_call);
            ASSERT_NE(error, nullptr);
            if (sets_error) {
                EXPECT_EQ(error->domain, G_FILE_ERROR);
                EXPECT_EQ(error->code, G_FILE_ERROR_PIPE);
                EXPECT_STREQ(error->message, "the pipe is gone");
            } else {
                EXPECT_EQ(error->domain, GDK_PIXBUF_ERROR);
                EXPECT_EQ(error->code, GDK_PIXBUF_ERROR_FAILED);
                EXPECT_STRNE(error->message, "");
            }
            g_error_free(error);
        }
    g_object_unref(pixbuf);
}

// A raster larger than stdio's buffer, so that the saver's own write fails, not the closing.
// Through a link in a scratch directory: gdk-pixbuf removes a file it failed to save.
TEST_F(PixbufTest, FullDiskIsAFileError) {
    GdkPixbuf* pixbuf = make_pixbuf({"Large", 200, 100, false, 0, 257, 24});
    const child::temp_dir dir;
    const fs::path full = dir.path() / "full.leaf";
    fs::create_symlink("/dev/full", full);
    const saving saved = save_to_file(pixbuf, full);
    ASSERT_NE(saved.error, nullptr);
    EXPECT_EQ(saved.error->domain, G_FILE_ERROR);
    EXPECT_EQ(saved.error->code, G_FILE_ERROR_NOSPC);
    EXPECT_STREQ(saved.error->message, g_strerror(ENOSPC));
    g_error_free(saved.error);
    g_object_unref(pixbuf);
}

TEST_F(PixbufTest, PixbufBeyondTheRastersSizeIsAGError) {
    for (const auto& [width, height] : {std::pair{65536, 1}, std::pair{1, 65536}}) {
        GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
        ASSERT_NE(pixbuf, nullptr);
        gdk_pixbuf_fill(pixbuf, 0);
        failing_save_function refusing{1, true};
        GError* error = nullptr;
        EXPECT_FALSE(gdk_pixbuf_save_to_callback(pixbuf, failing_save_function::save, &refusing,
                                                 "interleaf", &error, nullptr));
        EXPECT_EQ(refusing.calls, 0);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->domain, GDK_PIXBUF_ERROR);
        EXPECT_EQ(error->code, GDK_PIXBUF_ERROR_FAILED);
        EXPECT_NE(std::string(error->message).find("65535"), std::string::npos) << error->message;
        g_error_free(error);
        g_object_unref(pixbuf);
    }
}

} // namespace
