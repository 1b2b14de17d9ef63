// SPDX-License-Identifier: MIT
// The Qt image format plugin, as a Qt program finds and uses it: through QT_PLUGIN_PATH (the
// build tree's plugin directory), QImageReader and QImageWriter, under the offscreen platform.
// Rasters that ileafconv makes of small images, at 1, 8 and 24 bits per pixel, read with the
// pixels that ileaf2pnm gives; the size and format answered from the header alone; cut and
// corrupt rasters each a null image and one warning, the message that ileaf2pnm gives; huge
// rasters refused at the header. Images of each QImage format written as the bytes that
// ileafconv writes of the PNG that Qt saves of them, and read back with the pixels written;
// failed writes false, with one warning.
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
#include <QImageWriter>
#include <QRgba64>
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

// The raster that ileafconv makes of the image file's bytes.
std::string ileafconv_raster(const std::string& file) {
    const child::result made = child::run({child::program(), "-q"}, {.piped_input = file});
    EXPECT_TRUE(made.exited_with(0)) << made.describe() << made.err;
    return made.out;
}

// The raster that ileafconv makes of the image.
std::string raster_of(const test_image& image) {
    return ileafconv_raster(encode_pnm(image, pnm_encoding::raw_ppm));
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
    EXPECT_TRUE(QImageWriter::supportedImageFormats().contains("leaf"));
    EXPECT_TRUE(QImageWriter::supportedMimeTypes().contains("image/x-interleaf"));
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

// The bytes that QImageWriter writes of the image into memory as the format.
std::string written(const QImage& image, const QByteArray& format) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    return buffer.data().toStdString();
}

// The colour index of a pixel in a pattern of n colours that differs from row to row.
int pattern_index(int x, int y, int n) {
    return (x * 7 + y * 3 + x * y) % n;
}

// An image of the format whose pixels take the colours of the table in a pattern.
QImage indexed_image(QImage::Format format, int width, int height, const QVector<QRgb>& table) {
    QImage image(width, height, format);
    image.setColorTable(table);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, uint(pattern_index(x, y, int(table.size()))));
    return image;
}

// An image made at 16 bits a sample and converted to the format: of n colours in a pattern,
// or of a different colour at each pixel when n is 0; translucent ones with alpha 0, 65535
// and between.
QImage converted_image(QImage::Format format, int width, int height, int n, bool translucent) {
    QImage image(width, height, QImage::Format_RGBA64);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned k = n ? unsigned(pattern_index(x, y, n)) : unsigned(y * width + x);
            auto sample = [k](unsigned channel) {
                return quint16((k + 1) * (40503 + channel * 9973) + channel * 7919);
            };
            const quint16 alpha = !translucent ? 65535
                                  : k % 5 == 0 ? 0
                                  : k % 5 == 1 ? 65535
                                               : sample(3);
            image.setPixelColor(
                x, y, QColor::fromRgba64(qRgba64(sample(0), sample(1), sample(2), alpha)));
        }
    }
    return image.convertToFormat(format);
}

QVector<QRgb> table_of(int n, bool translucent) {
    QVector<QRgb> table;
    for (const pixel& p : some_colours(n))
        table.append(qRgba(int(p.r), int(p.g), int(p.b), translucent ? int(p.r) : 255));
    return table;
}

struct write_case {
    const char* what;
    QImage image;
    int bits_per_pixel; // of the raster
    int sample_bits;    // of the PNG that Qt saves of it
};

// Widths that leave a partial byte at 1 bit per pixel and odd rows to pad at 8 and 24; more
// than 256 colours at 24 bits, those at 16 bits different at 8 bits too.
std::vector<write_case> write_cases() {
    return {
        {"mono", indexed_image(QImage::Format_Mono, 13, 5, {qRgb(0, 0, 0), qRgb(255, 255, 255)}), 1,
         8},
        {"indexed", indexed_image(QImage::Format_Indexed8, 7, 5, table_of(20, false)), 8, 8},
        {"indexed, translucent", indexed_image(QImage::Format_Indexed8, 9, 4, table_of(6, true)), 8,
         8},
        {"grey", converted_image(QImage::Format_Grayscale8, 17, 3, 0, false), 8, 8},
        {"grey, 16 bits", converted_image(QImage::Format_Grayscale16, 23, 19, 0, false), 24, 16},
        {"RGB888", converted_image(QImage::Format_RGB888, 23, 19, 0, false), 24, 8},
        {"RGB32, 5 colours", converted_image(QImage::Format_RGB32, 9, 7, 5, false), 8, 8},
        {"ARGB32", converted_image(QImage::Format_ARGB32, 23, 19, 0, true), 24, 8},
        {"ARGB32, premultiplied",
         converted_image(QImage::Format_ARGB32_Premultiplied, 23, 19, 0, true), 24, 8},
        {"RGBA64", converted_image(QImage::Format_RGBA64, 23, 19, 0, true), 24, 16},
        {"RGBA64, 3 colours", converted_image(QImage::Format_RGBA64, 9, 7, 3, false), 8, 16},
        {"RGBA64, premultiplied",
         converted_image(QImage::Format_RGBA64_Premultiplied, 23, 19, 0, true), 24, 16},
        {"BGR30", converted_image(QImage::Format_BGR30, 23, 19, 0, false), 24, 8},
        {"RGB32", converted_image(QImage::Format_RGB32, 23, 19, 0, false), 24, 8},
        {"BGR888", converted_image(QImage::Format_BGR888, 23, 19, 0, false), 24, 8},
        {"BGR888, 7 colours", converted_image(QImage::Format_BGR888, 9, 7, 7, false), 8, 8},
        {"RGBX8888", converted_image(QImage::Format_RGBX8888, 23, 19, 0, false), 24, 8},
        {"RGBA8888", converted_image(QImage::Format_RGBA8888, 23, 19, 0, true), 24, 8},
        {"RGBA8888, premultiplied",
         converted_image(QImage::Format_RGBA8888_Premultiplied, 23, 19, 0, true), 24, 8},
        {"ARGB32, premultiplied, 4 colours",
         converted_image(QImage::Format_ARGB32_Premultiplied, 9, 7, 4, true), 8, 8},
        {"RGBX64", converted_image(QImage::Format_RGBX64, 23, 19, 0, false), 24, 16},
        // Formats converted a band of rows at a time: images of several bands.
        {"RGB16, in bands", converted_image(QImage::Format_RGB16, 257, 4200, 0, false), 24, 8},
        {"ARGB4444, premultiplied, in bands",
         converted_image(QImage::Format_ARGB4444_Premultiplied, 512, 2100, 0, true), 24, 8},
    };
}

// The plugin writes the bytes that ileafconv makes of the PNG that Qt saves of the same
// image, into memory and, by the file name's suffix, into a file.
TEST_F(QtPlugin, WritesIleafconvsRasterOfQtsPng) {
    for (const write_case& c : write_cases()) {
        SCOPED_TRACE(c.what);
        const std::string png = written(c.image, "png");
        ASSERT_EQ(std::uint8_t(png.at(24)) == 16, c.sample_bits == 16); // the PNG's bit depth
        const std::string expected = ileafconv_raster(png);
        ASSERT_EQ(bits_per_pixel_of(expected), c.bits_per_pixel);
        EXPECT_EQ(written(c.image, "leaf"), expected);
        const std::string file = (dir.path() / "picture.leaf").string();
        ASSERT_TRUE(c.image.save(QString::fromStdString(file)));
        EXPECT_EQ(child::read_file(file), expected);
        EXPECT_EQ(take_warnings(), std::vector<std::string>{});
    }
}

// The colours that a raster gives the image's pixels: their samples at the depth of Qt's PNG,
// not premultiplied, composited over white and scaled to 8 bits (s x 255 / maxval, truncated)
// as ileafconv does. At 1 bit per pixel, black and white.
std::vector<QRgb> written_colours(const QImage& image, int sample_bits) {
    const bool wide = sample_bits == 16;
    const QImage plain =
        image.convertToFormat(wide ? QImage::Format_RGBA64 : QImage::Format_ARGB32);
    const std::uint64_t maxval = wide ? 65535 : 255;
    std::vector<QRgb> colours;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgba64 deep = plain.pixelColor(x, y).rgba64();
            const QRgb shallow = plain.pixel(x, y);
            const std::uint64_t alpha = wide ? deep.alpha() : std::uint64_t(qAlpha(shallow));
            auto byte = [&](std::uint64_t sample) {
                const std::uint64_t over_white =
                    (sample * alpha + maxval * (maxval - alpha) + maxval / 2) / maxval;
                return int(over_white * 255 / maxval);
            };
            colours.push_back(
                wide ? qRgb(byte(deep.red()), byte(deep.green()), byte(deep.blue()))
                     : qRgb(byte(qRed(shallow)), byte(qGreen(shallow)), byte(qBlue(shallow))));
        }
    }
    return colours;
}

TEST_F(QtPlugin, ReadsBackThePixelsItWrote) {
    for (const write_case& c : write_cases()) {
        SCOPED_TRACE(c.what);
        const QImage back = read_memory(written(c.image, "leaf"));
        EXPECT_EQ(back.size(), c.image.size());
        EXPECT_EQ(pixels_of(back), written_colours(c.image, c.sample_bits));
    }
}

// A device that takes its first `room` bytes, then refuses more.
class device_of_room : public QIODevice {
  public:
    explicit device_of_room(qint64 room) : room_(room) { open(WriteOnly | Unbuffered); }

  protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 size) override {
        const qint64 taken = std::min(size, room_);
        room_ -= taken;
        if (taken == 0) setErrorString("the device is full");
        return taken == 0 ? -1 : taken;
    }

  private:
    qint64 room_;
};

// Each failed write is false, with one warning naming the output and the reason: a full disk,
// in the file's buffer or beyond it; a device that takes part of the raster or none; a side
// beyond 65535 pixels, with nothing written. QImageWriter keeps its error of a handler's
// failure: UnknownError, "Unknown error".
TEST_F(QtPlugin, AFailedWriteIsFalseWithAWarning) {
    struct failure_case {
        const char* what;
        QImage image;
        std::string to; // a file name, or "room N" for a device_of_room, or "" for memory
        std::string warning;
    };
    const QImage small = converted_image(QImage::Format_RGB888, 23, 19, 0, false);
    const QImage large = converted_image(QImage::Format_RGB888, 200, 100, 0, false);
    QImage wide(65536, 1, QImage::Format_Grayscale8);
    wide.fill(0);
    QImage high(1, 65536, QImage::Format_Grayscale8);
    high.fill(0);
    const std::vector<failure_case> cases = {
        {"a full disk, in the file's buffer", small, "/dev/full",
         "/dev/full: cannot write the raster: No space left on device"},
        {"a full disk, beyond the file's buffer", large, "/dev/full",
         "/dev/full: cannot write the raster: No space left on device"},
        {"a device that takes none", small, "room 0",
         "output: cannot write the raster: the device is full"},
        {"a device that takes a part", small, "room 1000",
         "output: cannot write the raster: the device took "},
        {"65536 pixels wide", wide, "",
         "memory: an Interleaf raster is at most 65535 x 65535 pixels, not 65536 x 1"},
        {"65536 pixels high", high, "",
         "memory: an Interleaf raster is at most 65535 x 65535 pixels, not 1 x 65536"},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.what);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        device_of_room device(c.to.starts_with("room ") ? std::stoll(c.to.substr(5)) : 0);
        QImageWriter writer;
        writer.setFormat("leaf");
        if (c.to.empty())
            writer.setDevice(&buffer);
        else if (c.to.starts_with("room "))
            writer.setDevice(&device);
        else
            writer.setFileName(QString::fromStdString(c.to));
        EXPECT_FALSE(writer.write(c.image));
        EXPECT_EQ(writer.error(), QImageWriter::UnknownError);
        const std::vector<std::string> warnings = take_warnings();
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0].substr(0, c.warning.size()), c.warning) << warnings[0];
        EXPECT_EQ(buffer.size(), 0);
    }
}

// A device that is not writable Qt refuses itself, before the plugin is asked.
TEST_F(QtPlugin, QtRefusesADeviceNotOpenForWriting) {
    QBuffer buffer;
    buffer.open(QIODevice::ReadOnly);
    QImageWriter writer(&buffer, "leaf");
    EXPECT_FALSE(writer.write(converted_image(QImage::Format_RGB888, 3, 2, 0, false)));
    EXPECT_EQ(writer.error(), QImageWriter::DeviceError);
    EXPECT_EQ(buffer.size(), 0);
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
