// SPDX-License-Identifier: MIT
// Reads an Interleaf raster into a QImage through tollax's raster decoder: Format_Mono (white,
// black) at 1 bit per pixel, Format_Indexed8 with the palette at 8, Format_RGB888 at 24, each
// row decoded straight into the image. A bad raster makes read() return false, with the
// decoder's one-line message as a warning of the category ileafconv.imageformats.leaf.
//
// Writes a QImage of any format through tollax's raster encoder, the bytes that ileafconv
// writes for the PNG that Qt saves of it: alpha composited over white, 16-bit samples scaled
// to 8 bits. A format that the encoder does not take as it is is converted first, to the
// samples of that PNG: RGB888, RGBA8888 (alpha not premultiplied) or RGBA64. A write that
// fails (a device that takes no more bytes, a side beyond 65535 pixels) makes write() return
// false, with the reason as a warning of the same category; QImageWriter then returns false
// too. The bytes written until then stay: a raster shorter than its header says, which
// readers refuse as cut.
#ifndef ILEAFCONV_DESKTOP_QT_INTERLEAF_HANDLER_H
#define ILEAFCONV_DESKTOP_QT_INTERLEAF_HANDLER_H

#include <QImageIOHandler>

class interleaf_handler : public QImageIOHandler {
  public:
    bool canRead() const override;
    bool read(QImage* image) override;
    bool write(const QImage& image) override;
    bool supportsOption(ImageOption option) const override;
    // Size and ImageFormat come from the raster's header, which is peeked at, not read.
    QVariant option(ImageOption option) const override;

    // Whether the device's next bytes are an Interleaf raster's signature; reads nothing.
    static bool canRead(QIODevice* device);
};

#endif
