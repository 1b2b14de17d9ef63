// SPDX-License-Identifier: MIT
#include "interleaf_plugin.h"

#include "interleaf_handler.h"

QImageIOPlugin::Capabilities interleaf_plugin::capabilities(QIODevice* device,
                                                            const QByteArray& format) const {
    if (format == "leaf") return Capabilities(CanRead | CanWrite);
    if (!format.isEmpty() || !device || !device->isOpen() || !device->isReadable()) return {};
    return interleaf_handler::canRead(device) ? Capabilities(CanRead) : Capabilities();
}

QImageIOHandler* interleaf_plugin::create(QIODevice* device, const QByteArray& format) const {
    auto* handler = new interleaf_handler;
    handler->setDevice(device);
    // May be empty; the handler's canRead() sets "leaf" once the signature matches.
    handler->setFormat(format);
    return handler;
}
