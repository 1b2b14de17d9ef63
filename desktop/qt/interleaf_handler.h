// SPDX-License-Identifier: MIT
// Reads an Interleaf raster into a QImage through tollax's raster decoder: Format_Mono (white,
// black) at 1 bit per pixel, Format_Indexed8 with the palette at 8, Format_RGB888 at 24, each
// row decoded straight into the image. A bad raster makes read() return false, with the
// decoder's one-line message as a warning of the category ileafconv.imageformats.leaf.
#ifndef ILEAFCONV_DESKTOP_QT_INTERLEAF_HANDLER_H
#define ILEAFCONV_DESKTOP_QT_INTERLEAF_HANDLER_H

#include <QImageIOHandler>

class interleaf_handler : public QImageIOHandler {
  public:
    bool canRead() const override;
    bool read(QImage* image) override;
    bool supportsOption(ImageOption option) const override;
    // Size and ImageFormat come from the raster's header, which is peeked at, not read.
    QVariant option(ImageOption option) const override;

    // Whether the device's next bytes are an Interleaf raster's signature; reads nothing.
    static bool canRead(QIODevice* device);
};

#endif
