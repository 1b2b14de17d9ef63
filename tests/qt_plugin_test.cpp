// SPDX-License-Identifier: MIT
// The Qt image format plugin, as a Qt program finds and uses it: through QT_PLUGIN_PATH (the
// build tree's plugin directory) and QImageReader, under the offscreen platform. Rasters that
// ileafconv makes of small images, at 1, 8 and 24 bits per pixel, read with the pixels that
// ileaf2pnm gives; the size and format answered from the header alone; cut and corrupt
// rasters each a null image and one warning, the message that ileaf2pnm gives; huge rasters
// refused at the header.
#include "child_process.h"
#include "raster_header.h"
#include "sample_images.h"
#include "test_image.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QString>

#ifdef ILEAFCONV_SANITIZED
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using namespace std::string_literals;

// The warnings that the plugin logged since the last take_warnings().
std::vector<std::string> plugin_warnings;
QtMessageHandler qt_handler = nullptr;

void keep_plugin_warnings(QtMsgType type, const QMessageLogContext& context,
                          const QString& message) {
    if (context.category && std::string_view(context.category) == "ileafconv.imageformats.leaf")
        plugin_warnings.push_back(message.toStdString());
    else
        qt_handler(type, context, message);
}

std::vector<std::string> take_warnings() {
    return std::exchange(plugin_warnings, {});
}

QByteArray bytes_of(const std::string& bytes) {
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

// The raster that ileafconv makes of the image.
std::string raster_of(const test_image& image) {
    const child::result made = child::run(
        {child::program(), "-q"}, {.piped_input = encode_pnm(image, pnm_encoding::raw_ppm)});
    EXPECT_TRUE(made.exited_with(0)) << made.describe() << made.err;
    return made.out;
}

// The pixels that ileaf2pnm gives for the raster, as Qt gives a pixel: a PBM's 0 black, 1
// white.
std::vector<QRgb> ileaf2pnm_pixels(const std::string& raster) {
    const child::result decoded = child::run({child::decoder_program()}, {.piped_input = raster});
    EXPECT_TRUE(decoded.exited_with(0)) << decoded.describe() << decoded.err;
    const tollax::image image = tollax::read_image(decoded.out.data(), decoded.out.size());
    std::vector<QRgb> pixels;
    for (const pixel& p : pixels_of(image)) {
        if (image.maxval == 1)
            pixels.push_back(p.r ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
        else
            pixels.push_back(qRgb(int(p.r), int(p.g), int(p.b)));
    }
    return pixels;
}

std::vector<QRgb> pixels_of(const QImage& image) {
    std::vector<QRgb> pixels;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            pixels.push_back(image.pixel(x, y));
    return pixels;
}

// Reads the bytes from memory through QImageReader: by their signature, or as the format
// given.
QImage read_memory(const std::string& bytes, const QByteArray& format = {}) {
    QBuffer buffer;
    buffer.setData(bytes_of(bytes));
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    return reader.read();
}

// An image of the width and height whose pixels take the colours in turn, in a pattern that
// differs from row to row.
test_image image_of_colours(int width, int height, const std::vector<pixel>& colours) {
    test_image image{width, height, 255, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.pixels.push_back(colours[std::size_t(x * 7 + y * 3 + x * y) % colours.size()]);
    return image;
}

std::vector<pixel> some_colours(int n) {
    std::vector<pixel> colours;
    for (int k = 0; k < n; ++k)
        colours.push_back({pixval(k * 37 % 256), pixval(k * 11 % 256), pixval(255 - k * 5 % 256)});
    return colours;
}

struct depth_case {
    int bits_per_pixel;
    QImage::Format format;
    test_image image;
};

// Widths that leave a partial byte at 1 bit per pixel and odd rows to pad at 8 and 24.
std::vector<depth_case> depth_cases() {
    return {
        {1, QImage::Format_Mono, image_of_colours(13, 5, {{200, 10, 10}, {0, 0, 90}})},
        {8, QImage::Format_Indexed8, image_of_colours(7, 5, some_colours(20))},
        {24, QImage::Format_RGB888, random_colours(23, 19, 255, 7)},
    };
}

int bits_per_pixel_of(const std::string& raster) {
    return (std::uint8_t(raster.at(22)) << 8) | std::uint8_t(raster.at(23));
}

class QtPlugin : public testing::Test {
  protected:
    void SetUp() override { take_warnings(); }
    child::temp_dir dir;
};

TEST_F(QtPlugin, IsFoundThroughThePluginPath) {
    EXPECT_TRUE(QImageReader::supportedImageFormats().contains("leaf"));
    EXPECT_TRUE(QImageReader::supportedMimeTypes().contains("image/x-interleaf"));
}

TEST_F(QtPlugin, ReadsEachDepthWithIleaf2pnmsPixels) {
    for (const depth_case& c : depth_cases()) {
        SCOPED_TRACE(c.bits_per_pixel);
        const std::string raster = raster_of(c.image);
        ASSERT_EQ(bits_per_pixel_of(raster), c.bits_per_pixel);
        const std::vector<QRgb> expected = ileaf2pnm_pixels(raster);
        ASSERT_EQ(expected.size(), c.image.pixels.size());

        // From memory, recognised by the signature; from a file, by its name; and from a
        // file whose name says nothing, by the signature again.
        QBuffer buffer;
        buffer.setData(bytes_of(raster));
        buffer.open(QIODevice::ReadOnly);
        QImageReader from_memory(&buffer);
        const std::string file = dir.write("picture.leaf", raster).string();
        QImageReader from_file(QString::fromStdString(file));
        QImageReader unnamed(QString::fromStdString(dir.write("picture", raster).string()));
        for (QImageReader* reader : {&from_memory, &from_file, &unnamed}) {
            EXPECT_EQ(reader->format(), "leaf");
            EXPECT_EQ(reader->size(), QSize(c.image.width, c.image.height));
            EXPECT_EQ(reader->imageFormat(), c.format);
            const QImage image = reader->read();
            ASSERT_FALSE(image.isNull()) << reader->errorString().toStdString();
            EXPECT_EQ(image.format(), c.format);
            EXPECT_EQ(image.size(), QSize(c.image.width, c.image.height));
            EXPECT_EQ(pixels_of(image), expected);
            if (c.bits_per_pixel == 8) {
                EXPECT_EQ(image.colorCount(),
                          (std::uint8_t(raster[29]) << 8) | std::uint8_t(raster[30]));
            }
            if (c.bits_per_pixel == 1) {
                EXPECT_EQ(image.colorTable(), QVector<QRgb>({qRgb(255, 255, 255), qRgb(0, 0, 0)}));
            }
        }
        EXPECT_EQ(take_warnings(), std::vector<std::string>{});
    }
}

// The header's 31 bytes alone give the size and the format; the rows are not there to decode.
TEST_F(QtPlugin, AnswersTheSizeAndFormatFromTheHeaderAlone) {
    for (const depth_case& c : depth_cases()) {
        SCOPED_TRACE(c.bits_per_pixel);
        QBuffer buffer;
        buffer.setData(bytes_of(raster_of(c.image).substr(0, 31)));
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        EXPECT_TRUE(reader.canRead());
        EXPECT_EQ(buffer.pos(), 0);
        EXPECT_EQ(reader.size(), QSize(c.image.width, c.image.height));
        EXPECT_EQ(reader.imageFormat(), c.format);
        EXPECT_EQ(buffer.pos(), 0);
        EXPECT_TRUE(reader.read().isNull());
        EXPECT_EQ(take_warnings().size(), 1u);
    }
}

TEST_F(QtPlugin, ClaimsOnlyTheSignature) {
    const std::string raster = raster_of(depth_cases()[0].image);
    for (const std::string& bytes :
         {"\x89OPT"s + raster.substr(4), "\x89PNG\r\n\x1a\n"s + raster.substr(8), "\x89OP"s, ""s}) {
        QBuffer buffer;
        buffer.setData(bytes_of(bytes));
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        EXPECT_NE(reader.format(), "leaf");
        EXPECT_TRUE(reader.read().isNull());
    }
    EXPECT_EQ(take_warnings(), std::vector<std::string>{});
}

// The message that ileaf2pnm gives for the file, without its "ileaf2pnm: " prefix.
std::string ileaf2pnm_message(const std::string& file) {
    const child::result decoded = child::run({child::decoder_program(), file});
    EXPECT_TRUE(decoded.exited_with(1)) << decoded.describe();
    EXPECT_EQ(decoded.out, "");
    const std::string prefix = "ileaf2pnm: ";
    EXPECT_EQ(decoded.err.substr(0, prefix.size()), prefix);
    EXPECT_EQ(decoded.err.back(), '\n');
    return decoded.err.substr(prefix.size(), decoded.err.size() - prefix.size() - 1);
}

// Each cut raster, read as the format "leaf" (too short for its signature to be seen), is a
// null image with one warning: ileaf2pnm's message for the same bytes.
TEST_F(QtPlugin, EveryCutIsANullImageWithIleaf2pnmsMessage) {
    for (const depth_case& c : depth_cases()) {
        SCOPED_TRACE(c.bits_per_pixel);
        const std::string raster = raster_of(c.image);
        for (std::size_t length = 0; length < raster.size(); ++length) {
            SCOPED_TRACE(length);
            const std::string cut = raster.substr(0, length);
            EXPECT_TRUE(read_memory(cut, "leaf").isNull());
            const std::vector<std::string> warnings = take_warnings();
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_NE(warnings[0].find("byte offset " + std::to_string(length)), std::string::npos)
                << warnings[0];
            EXPECT_EQ(warnings[0].find('\n'), std::string::npos) << warnings[0];
            // ileaf2pnm on a few of them, as each child takes a while.
            if (length % 97 == 0 || length == raster.size() - 1) {
                const std::string file = dir.write("cut.leaf", cut).string();
                EXPECT_EQ(warnings[0], "memory" + ileaf2pnm_message(file).substr(file.size()));
            }
        }
    }
}

struct corrupt_case {
    const char* what;
    std::string raster;
};

// Rasters of 2 x 2 pixels with one field wrong.
std::vector<corrupt_case> corrupt_cases() {
    const std::string rows24(2 * 8, '\x40');
    std::string bad_signature = raster_header({.width = 2, .height = 2}) + rows24;
    bad_signature[3] = 'T';
    const std::string palette(768, '\x10');
    auto indexed = [&palette](int colour_count, const std::string& rows) {
        return raster_header(
                   {.width = 2, .height = 2, .bits_per_pixel = 8, .colour_count = colour_count}) +
               palette + rows;
    };
    return {
        {"signature", bad_signature},
        {"version", raster_header({.width = 2, .height = 2, .version = 3}) + rows24},
        {"byte order",
         raster_header({.width = 2, .height = 2, .byte_order = "\x04\x03\x02\x01"}) + rows24},
        {"depth", raster_header({.width = 2, .height = 2, .bits_per_pixel = 4}) + rows24},
        {"kind", raster_header({.width = 2, .height = 2, .kind = 0x20}) + rows24},
        {"colour count beyond 256", indexed(257, "\x00\x01\x01\x00"s)},
        {"index beyond the colour count", indexed(2, "\x00\x01\x01\x02"s)},
    };
}

TEST_F(QtPlugin, CorruptRastersAreNullImagesWithIleaf2pnmsMessage) {
    for (const corrupt_case& c : corrupt_cases()) {
        SCOPED_TRACE(c.what);
        const std::string file = dir.write("corrupt.leaf", c.raster).string();
        const std::string expected = ileaf2pnm_message(file);
        // As the format "leaf": by its signature, a raster whose signature is wrong is no
        // raster, which Qt refuses as a format it does not know.
        QImageReader reader(QString::fromStdString(file), "leaf");
        EXPECT_TRUE(reader.read().isNull());
        EXPECT_EQ(reader.error(), QImageReader::InvalidDataError);
        EXPECT_EQ(take_warnings(), std::vector<std::string>{expected});
    }
}

// The one warning of reading a raster that is its header alone.
std::string warning_of_header(const raster_fields& fields) {
    EXPECT_TRUE(read_memory(raster_header(fields)).isNull());
    const std::vector<std::string> warnings = take_warnings();
    EXPECT_EQ(warnings.size(), 1u);
    return warnings.empty() ? "" : warnings[0];
}

// 65535 x 65535 pixels at 24 bits take 12 GiB in a QImage: beyond the memory ceiling (or Qt 6's
// allocation limit), refused at the header with the library's message. Where that much memory
// is there, Qt 5 would make the image: skipped.
TEST_F(QtPlugin, RefusesAHugeRasterAtItsHeader) {
    std::uint64_t most = tollax::memory_ceiling();
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    if (QImageReader::allocationLimit() > 0)
        most = std::min(most, std::uint64_t(QImageReader::allocationLimit()) << 20);
#endif
    if (65535ull * 65535 * 3 <= most)
        GTEST_SKIP() << "the 12.0 GiB of the largest raster's image are within this process's "
                        "memory ceiling of "
                     << most << " bytes";
    const std::string warning = warning_of_header({.width = 65535, .height = 65535});
    // The QImage's 3 bytes a pixel, not a pixel grid's 12.
    const std::string refusal =
        "memory: the image is 65535 x 65535 pixels, which need 12.0 GiB of memory: more than the ";
    EXPECT_EQ(warning.substr(0, refusal.size()), refusal) << warning;
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
// QImageReader's allocation limit refuses a larger image at the raster's header, with the
// library's message; a raster within it is read on to its rows.
bool refused_at_header(const std::string& warning) {
    return warning.find(" pixels, which need ") != std::string::npos;
}

TEST_F(QtPlugin, KeepsToQtsAllocationLimit) {
    struct limit_case {
        int megabytes;
        bool refused;
    };
    const int default_limit = QImageReader::allocationLimit();
    // 1024 x 700 pixels at 3 bytes: 2.05 MiB.
    for (const limit_case& c : {limit_case{2, true}, {3, false}, {0, false}}) {
        SCOPED_TRACE(c.megabytes);
        QImageReader::setAllocationLimit(c.megabytes);
        const std::string warning = warning_of_header({.width = 1024, .height = 700});
        EXPECT_EQ(refused_at_header(warning), c.refused) << warning;
    }
    QImageReader::setAllocationLimit(default_limit);
}
#endif

} // namespace

// The plugin is found through QT_PLUGIN_PATH, the build tree's plugin directory of this Qt,
// under the offscreen platform, as a headless program finds it.
int main(int argc, char** argv) {
    qputenv("QT_PLUGIN_PATH", QT_PLUGIN_BUILD_DIR);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    // Qt 5's offscreen platform never frees the screen it makes here: the leak check leaves
    // out what the application's construction takes.
#ifdef ILEAFCONV_SANITIZED
    __lsan_disable();
#endif
    QGuiApplication application(argc, argv);
#ifdef ILEAFCONV_SANITIZED
    __lsan_enable();
#endif
    qt_handler = qInstallMessageHandler(keep_plugin_warnings);
    return RUN_ALL_TESTS();
}
