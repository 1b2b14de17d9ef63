// SPDX-License-Identifier: MIT
// bench_qt5_write, bench_qt6_write: what a Qt program does to save a picture it holds,
// QImageWriter on a file name in a format ("leaf", through the build tree's plugin of this Qt
// version; "png" or "ppm", Qt's own writers at their default settings), and nothing more. The
// picture is read from FILE and made 8-bit RGB (QImage::Format_RGB888) first; a 1-pixel image is
// written in the format to memory first, so that the plugin is loaded; then the write alone is
// timed, from the writer's making to the file's closing. It prints the seconds that took and
// the image's width and height.
//
//   bench_qt5_write FORMAT FILE OUTPUT
#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageWriter>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s FORMAT FILE OUTPUT\n", argv[0]);
        return 2;
    }
    qputenv("QT_PLUGIN_PATH", QT_PLUGIN_BUILD_DIR);
    QCoreApplication application(argc, argv);
    const QByteArray format = argv[1];
    QImage picture = QImage(QString::fromLocal8Bit(argv[2])).convertToFormat(QImage::Format_RGB888);
    if (picture.isNull()) {
        std::fprintf(stderr, "%s: %s: cannot read the picture\n", argv[0], argv[2]);
        return 1;
    }
    QBuffer memory;
    memory.open(QIODevice::WriteOnly);
    QImage pixel(1, 1, QImage::Format_RGB888);
    pixel.fill(Qt::white);
    if (!QImageWriter(&memory, format).write(pixel)) {
        std::fprintf(stderr, "%s: cannot write the format %s\n", argv[0], argv[1]);
        return 1;
    }

    const auto start = std::chrono::steady_clock::now();
    {
        QImageWriter writer(QString::fromLocal8Bit(argv[3]), format);
        if (!writer.write(picture)) {
            std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[3],
                         writer.errorString().toLocal8Bit().constData());
            return 1;
        }
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    std::printf("%.6f %d %d\n", seconds.count(), picture.width(), picture.height());
    return 0;
}
