// SPDX-License-Identifier: MIT
// bench_qt5_write, bench_qt6_write: what a Qt program does to save a picture it holds,
// QImageWriter on a file name in a format ("leaf", through the build tree's plugin of this Qt
// version; "png" or "ppm", Qt's own writers at their default settings), and nothing more. The
// picture is read from FILE and held in the QImage format IMAGE_FORMAT (RGB32, as Qt's PNG and
// JPEG readers give a photo, or ARGB32_Premultiplied, as a painted image is); a 1-pixel image of
// that format is written in the format to memory first, so that the plugin is loaded; then the
// write alone is timed, from the writer's making to the file's closing. It prints the seconds
// that took, the image's width and height, and the bytes that the write added to the process's
// peak memory.
//
//   bench_qt5_write IMAGE_FORMAT FORMAT FILE OUTPUT
#include "write_memory.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageWriter>

#include <chrono>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    const bool premultiplied = argc == 5 && std::strcmp(argv[1], "ARGB32_Premultiplied") == 0;
    if (argc != 5 || (!premultiplied && std::strcmp(argv[1], "RGB32") != 0)) {
        std::fprintf(stderr, "usage: %s RGB32|ARGB32_Premultiplied FORMAT FILE OUTPUT\n", argv[0]);
        return 2;
    }
    qputenv("QT_PLUGIN_PATH", QT_PLUGIN_BUILD_DIR);
    QCoreApplication application(argc, argv);
    const QImage::Format image_format =
        premultiplied ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    const QByteArray format = argv[2];
    QImage picture = QImage(QString::fromLocal8Bit(argv[3])).convertToFormat(image_format);
    if (picture.isNull()) {
        std::fprintf(stderr, "%s: %s: cannot read the picture\n", argv[0], argv[3]);
        return 1;
    }
    QBuffer memory;
    memory.open(QIODevice::WriteOnly);
    QImage pixel(1, 1, image_format);
    pixel.fill(Qt::white);
    if (!QImageWriter(&memory, format).write(pixel)) {
        std::fprintf(stderr, "%s: cannot write the format %s\n", argv[0], argv[2]);
        return 1;
    }

    const bench::write_memory memory_before;
    const auto start = std::chrono::steady_clock::now();
    {
        QImageWriter writer(QString::fromLocal8Bit(argv[4]), format);
        if (!writer.write(picture)) {
            std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[4],
                         writer.errorString().toLocal8Bit().constData());
            return 1;
        }
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    std::printf("%.6f %d %d %lld\n", seconds.count(), picture.width(), picture.height(),
                memory_before.added());
    return 0;
}
