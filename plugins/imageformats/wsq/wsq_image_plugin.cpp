// The plugin object Qt loads from the imageformats folder: it answers which
// devices and format keys the WSQ handler takes and creates handlers.
#include <QImageIOPlugin>

#include "wsq_image_handler.h"

class WsqImagePlugin : public QImageIOPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "wsq.json")

 public:
  Capabilities capabilities(QIODevice *device, const QByteArray &format) const override {
    if (format == "wsq") return {CanRead | CanWrite};
    if (!format.isEmpty() || device == nullptr || !device->isOpen()) return {};
    Capabilities capabilities;
    if (device->isReadable() && WsqImageHandler::canRead(device)) capabilities |= CanRead;
    return capabilities;
  }

  QImageIOHandler *create(QIODevice *device, const QByteArray &format) const override {
    auto *handler = new WsqImageHandler;
    handler->setDevice(device);
    handler->setFormat(format.isEmpty() ? QByteArray("wsq") : format);
    return handler;
  }
};

#include "wsq_image_plugin.moc"
