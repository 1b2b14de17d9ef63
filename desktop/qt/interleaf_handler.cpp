// SPDX-License-Identifier: MIT
#include "interleaf_handler.h"

#include <tollax/tollax.h>

#include <QBuffer>
#include <QFile>
#include <QFileDevice>
#include <QImage>
#include <QImageReader>
#include <QLoggingCategory>
#include <QSize>
#include <QVariant>
#include <QVector>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

Q_LOGGING_CATEGORY(leaf_log, "ileafconv.imageformats.leaf", QtWarningMsg)

constexpr std::size_t header_size = 31;

// The name that messages give the raster: its file's, "memory" for a buffer, else
// otherwise ("input" or "output").
std::string name_of(QIODevice* device, const char* otherwise = "input") {
    if (auto* file = qobject_cast<QFileDevice*>(device))
        return QFile::encodeName(file->fileName()).toStdString();
    return qobject_cast<QBuffer*>(device) ? "memory" : otherwise;
}

// Reads up to size bytes, as many as the device gives; returns how many it gave.
std::size_t read_up_to(QIODevice* device, unsigned char* bytes, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const qint64 read = device->read(reinterpret_cast<char*>(bytes) + got, qint64(size - got));
        if (read <= 0) break;
        got += std::size_t(read);
    }
    return got;
}

// Takes the decoder's next step from the device.
void take_step(tollax::raster_decoder& decoder, QIODevice* device,
               std::vector<unsigned char>& step) {
    step.resize(decoder.next_size());
    const std::size_t got = read_up_to(device, step.data(), step.size());
    if (got < step.size()) decoder.fail_short(step.data(), got);
    decoder.take(step.data());
}

// A decoder that refuses no size: for the header's fields alone.
tollax::raster_decoder header_decoder(const std::string& name) {
    tollax::size_limit unlimited;
    unlimited.max_memory = std::numeric_limits<std::uint64_t>::max();
    return tollax::raster_decoder(unlimited, 1, name);
}

QImage::Format format_for(int bits_per_pixel) {
    switch (bits_per_pixel) {
    case 1:
        return QImage::Format_Mono;
    case 8:
        return QImage::Format_Indexed8;
    default:
        return QImage::Format_RGB888;
    }
}

// A decoder held to the memory limit of the QImage of that depth: the memory ceiling, as for
// every reading, for the bytes a pixel of it takes (a whole byte at 1 bit per pixel, where a
// Mono pixel takes an eighth); and in Qt 6, where QImageReader's allocation limit is lower,
// that limit.
tollax::raster_decoder image_decoder(int bits_per_pixel, const std::string& name) {
    tollax::size_limit limit;
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    if (const int megabytes = QImageReader::allocationLimit(); megabytes > 0) {
        const std::uint64_t allowed = std::uint64_t(megabytes) << 20;
        if (allowed < tollax::memory_ceiling()) limit.max_memory = allowed;
    }
#endif
    return tollax::raster_decoder(limit, std::max(1, bits_per_pixel / 8), name);
}

void write_row(const tollax::raster_decoder& decoder, QImage& image) {
    decoder.depth_row(image.scanLine(decoder.rows_taken() - 1));
}

// Decodes the raster that the device holds into image. Throws input_error or std::bad_alloc;
// returns false, having said why, when no QImage of its size can be made.
bool decode(QIODevice* device, QImage& image) {
    const std::string name = name_of(device);
    // The header first, for its depth, which sets the image's format and the limit.
    std::vector<unsigned char> step;
    tollax::raster_decoder probe = header_decoder(name);
    take_step(probe, device, step);
    const int bits_per_pixel = probe.header().bits_per_pixel;
    tollax::raster_decoder decoder = image_decoder(bits_per_pixel, name);
    decoder.take(step.data());
    if (!decoder.header_taken()) take_step(decoder, device, step); // the palette
    const tollax::raster_header& header = decoder.header();
    const QSize size(header.width, header.height);
    const QImage::Format format = format_for(bits_per_pixel);
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    const bool made = QImageIOHandler::allocateImage(size, format, &image);
#else
    image = QImage(size, format);
    const bool made = !image.isNull();
#endif
    if (!made) {
        qCWarning(leaf_log, "%s: no image of %d x %d pixels can be made", name.c_str(),
                  header.width, header.height);
        return false;
    }
    if (bits_per_pixel == 1) {
        image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    } else if (bits_per_pixel == 8) {
        QVector<QRgb> colours;
        for (int index = 0; index < header.colour_count; ++index) {
            const auto colour = decoder.palette_colour(index);
            colours.append(qRgb(colour[0], colour[1], colour[2]));
        }
        image.setColorTable(colours);
    }
    while (decoder.next_size() > 0) {
        take_step(decoder, device, step);
        write_row(decoder, image);
    }
    return true;
}

// The header at the device's position, peeked at; none when it is not a whole valid one.
std::optional<tollax::raster_header> peek_header(QIODevice* device) {
    if (!device) return std::nullopt;
    const QByteArray bytes = device->peek(header_size);
    if (std::size_t(bytes.size()) < header_size) return std::nullopt;
    try {
        tollax::raster_decoder decoder = header_decoder(name_of(device));
        decoder.take(reinterpret_cast<const unsigned char*>(bytes.constData()));
        return decoder.header();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// How the encoder takes the pixels of a QImage format as they are: the layout and the bits of
// a sample; none for a format that is converted first, a band of rows at a time.
struct encoded_layout {
    tollax::pixel_layout layout;
    int bits;
};

std::optional<encoded_layout> layout_of(QImage::Format format) {
    using tollax::pixel_layout;
    switch (format) {
    case QImage::Format_RGB32:
        return encoded_layout{pixel_layout::xrgb32, 8};
    case QImage::Format_ARGB32:
        return encoded_layout{pixel_layout::argb32, 8};
    case QImage::Format_ARGB32_Premultiplied:
        return encoded_layout{pixel_layout::argb32_premultiplied, 8};
    case QImage::Format_RGB888:
        return encoded_layout{pixel_layout::rgb, 8};
    case QImage::Format_BGR888:
        return encoded_layout{pixel_layout::bgr, 8};
    case QImage::Format_RGBX8888:
        return encoded_layout{pixel_layout::rgbx, 8};
    case QImage::Format_RGBA8888:
        return encoded_layout{pixel_layout::rgba, 8};
    case QImage::Format_RGBA8888_Premultiplied:
        return encoded_layout{pixel_layout::rgba_premultiplied, 8};
    case QImage::Format_Grayscale8:
        return encoded_layout{pixel_layout::grey, 8};
    case QImage::Format_Grayscale16:
        return encoded_layout{pixel_layout::grey, 16};
    case QImage::Format_RGBX64:
        return encoded_layout{pixel_layout::rgbx, 16};
    case QImage::Format_RGBA64:
        return encoded_layout{pixel_layout::rgba, 16};
    default:
        return std::nullopt;
    }
}

// The bytes of the bands that a format the encoder does not take is converted in.
constexpr qsizetype band_bytes = qsizetype(1) << 20;

// The image's rows as the encoder asks for them: an image in a format of layout_of as it is,
// one band of all its rows; any other a band of rows at a time, converted into band by Qt, as
// Qt's PNG writer converts it (so that the raster is ileafconv's of the PNG that Qt saves):
// RGBA64_Premultiplied to RGBA64, whose division by alpha differs between Qt 5 and Qt 6 (and
// from qUnpremultiply's at 8 bits), any other to 8-bit RGBA, not premultiplied, with alpha,
// else to 8-bit RGB.
tollax::row_source rows_of(const QImage& image, QImage& band) {
    tollax::row_source rows;
    rows.width = image.width();
    rows.height = image.height();
    if (const std::optional<encoded_layout> as_it_is = layout_of(image.format())) {
        rows.layout = as_it_is->layout;
        rows.bits = as_it_is->bits;
        rows.band = [&image](int first) {
            return tollax::row_band{image.constScanLine(first), image.bytesPerLine(),
                                    image.height() - first};
        };
        return rows;
    }
    QImage::Format format = QImage::Format_RGB888;
    rows.layout = tollax::pixel_layout::rgb;
    if (image.format() == QImage::Format_RGBA64_Premultiplied) {
        format = QImage::Format_RGBA64;
        rows.layout = tollax::pixel_layout::rgba;
        rows.bits = 16;
    } else if (image.hasAlphaChannel()) {
        format = QImage::Format_RGBA8888;
        rows.layout = tollax::pixel_layout::rgba;
    }
    const int band_rows = int(std::clamp<qsizetype>(
        band_bytes / std::max<qsizetype>(image.bytesPerLine(), 1), 1, std::max(image.height(), 1)));
    rows.band = [&image, &band, format, band_rows](int first) {
        const int count = std::min(band_rows, image.height() - first);
        band = image.copy(0, first, image.width(), count).convertToFormat(format);
        if (band.isNull()) throw std::bad_alloc();
        return tollax::row_band{band.constBits(), band.bytesPerLine(), count};
    };
    return rows;
}

// A write to the device that did not take all its bytes: the device's reason when it failed,
// how many it took when it took fewer.
class write_error : public std::runtime_error {
  public:
    write_error(QIODevice* device, qint64 taken, std::size_t size)
        : std::runtime_error("cannot write the raster: " + reason(device, taken, size)) {}

  private:
    static std::string reason(QIODevice* device, qint64 taken, std::size_t size) {
        if (taken < 0) return device->errorString().toLocal8Bit().toStdString();
        return "the device took " + std::to_string(taken) + " of " + std::to_string(size) +
               " bytes";
    }
};

// Encodes the image to the device; a QFileDevice is flushed, so that a failure of its last
// bytes is seen too. Throws write_error, std::invalid_argument (a side beyond 65535 pixels) or
// std::bad_alloc.
void encode(const QImage& image, QIODevice* device) {
    QImage band;
    tollax::encode_raster(
        rows_of(image, band), [device](const unsigned char* bytes, std::size_t size) {
            const qint64 taken = device->write(reinterpret_cast<const char*>(bytes), qint64(size));
            if (taken != qint64(size)) throw write_error(device, taken, size);
        });
    if (auto* file = qobject_cast<QFileDevice*>(device); file && !file->flush())
        throw write_error(device, -1, 0);
}

} // namespace

bool interleaf_handler::canRead(QIODevice* device) {
    return device && device->peek(4) == QByteArray("\x89OPS", 4);
}

bool interleaf_handler::canRead() const {
    if (!canRead(device())) return false;
    setFormat("leaf");
    return true;
}

bool interleaf_handler::read(QImage* image) {
    // Nothing is thrown into Qt: a failure is a warning and false, and *image stays as it was.
    try {
        QImage decoded;
        if (!decode(device(), decoded)) return false;
        *image = decoded;
        return true;
    } catch (const tollax::input_error& error) {
        qCWarning(leaf_log, "%s: %s", error.subject(), error.what());
    } catch (const std::bad_alloc&) {
        qCWarning(leaf_log, "%s: out of memory", name_of(device()).c_str());
    } catch (const std::exception& error) {
        qCWarning(leaf_log, "%s: %s", name_of(device()).c_str(), error.what());
    }
    return false;
}

bool interleaf_handler::write(const QImage& image) {
    // Nothing is thrown into Qt: a failure is a warning and false.
    QIODevice* output = device();
    const std::string name = name_of(output, "output");
    if (!output || !output->isWritable()) {
        qCWarning(leaf_log, "%s: cannot write the raster: the device is not open for writing",
                  name.c_str());
        return false;
    }
    try {
        encode(image, output);
        return true;
    } catch (const std::bad_alloc&) {
        qCWarning(leaf_log, "%s: out of memory", name.c_str());
    } catch (const std::exception& error) {
        qCWarning(leaf_log, "%s: %s", name.c_str(), error.what());
    }
    return false;
}

bool interleaf_handler::supportsOption(ImageOption option) const {
    return option == Size || option == ImageFormat;
}

QVariant interleaf_handler::option(ImageOption option) const {
    if (!supportsOption(option)) return {};
    const std::optional<tollax::raster_header> header = peek_header(device());
    if (!header) return {};
    if (option == Size) return QSize(header->width, header->height);
    return int(format_for(header->bits_per_pixel));
}
