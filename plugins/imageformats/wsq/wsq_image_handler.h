// Reads and writes WSQ fingerprint images for Qt's image I/O.
//
// Reading gives a QImage::Format_Grayscale8 picture with its resolution in
// dots per metre from the stream's NISTCOM PPI, the text of every plain
// comment under the key "Comment" (joined by newlines) and the fields of the
// NISTCOM comment under their own names ("PPI", "PIX_WIDTH", ...). The size
// comes from the frame header without decoding. A scaled read
// (QImageReader::setScaledSize) decodes only the coarsest level of the
// wavelet tree still at least as large as the size asked on both sides and
// scales that smoothly to the size; a size the picture has at a level is read
// without any scaling. What is read, the picture and the scaled picture stay
// within QImageReader::allocationLimit() (with Qt 5, which has none, the same
// bound from QT_IMAGEIO_MAXALLOC, or else 128 MiB).
//
// Writing takes any image: gray images as they are, others averaged to gray
// ((red + green + blue) / 3) as the library does. Settings:
// - QImageWriter::setQuality(q): q > 0 encodes at q / 100 bits per pixel
//   (75 gives 0.75, 225 gives 2.25); the default (-1) and 0 mean 0.75;
// - the text key "Comment" (QImageWriter::setText, or else the image's own
//   text) becomes a comment segment of its own;
// - the resolution is the image's own; an image that has none, or still
//   has the resolution Qt gives every new image, is written at 500 ppi.
#pragma once

#include <QByteArray>
#include <QImageIOHandler>
#include <QSize>
#include <QString>

class WsqImageHandler : public QImageIOHandler {
 public:
  bool canRead() const override;
  bool read(QImage *image) override;
  bool write(const QImage &image) override;

  QVariant option(ImageOption option) const override;
  void setOption(ImageOption option, const QVariant &value) override;
  bool supportsOption(ImageOption option) const override;

  // Whether the device's next bytes start a WSQ stream: the start-of-image
  // marker followed by the marker of a segment that may come next.
  static bool canRead(QIODevice *device);

 private:
  // Reads the whole stream once; the size and text queries may come first.
  bool load_stream() const;

  mutable QByteArray stream_;
  mutable bool stream_loaded_ = false;
  int quality_ = -1;
  QString description_;
  QSize scaled_size_;
};
