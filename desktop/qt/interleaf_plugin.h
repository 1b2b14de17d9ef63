// SPDX-License-Identifier: MIT
// The Qt image format plugin for Interleaf rasters: format "leaf", MIME type
// image/x-interleaf, reading and writing.
#ifndef ILEAFCONV_DESKTOP_QT_INTERLEAF_PLUGIN_H
#define ILEAFCONV_DESKTOP_QT_INTERLEAF_PLUGIN_H

#include <QImageIOPlugin>

class interleaf_plugin : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "interleaf.json")

  public:
    Capabilities capabilities(QIODevice* device, const QByteArray& format) const override;
    QImageIOHandler* create(QIODevice* device, const QByteArray& format) const override;
};

#endif
