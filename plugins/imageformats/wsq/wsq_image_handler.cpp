#include "wsq_image_handler.h"

#include <QImageReader>
#include <QImage>
#include <QIODevice>
#include <QList>
#include <QLoggingCategory>
#include <QSize>
#include <QVariant>
#include <algorithm>
#include <cstdint>
#include <utility>

#include <whorlkit.h>

namespace {

Q_LOGGING_CATEGORY(wsq_log, "whorlview.imageformats.wsq")

constexpr double kMetresPerInch = 0.0254;

// The frame header, tables and comments come first; this much answers the
// size of almost every stream without reading it whole.
constexpr qint64 kHeaderPeekBytes = 64 * 1024;
// No stream of a picture within the pixel limit comes near this.
constexpr qint64 kMaxStreamBytes = qint64{1} << 30;
constexpr qint64 kReadChunkBytes = 1 << 20;
// Qt 6 scales gray pictures as they are; Qt 5 through a 32-bit format, which
// the scaled picture is then converted back from.
constexpr int kScaledBytesPerPixel = QT_VERSION >= QT_VERSION_CHECK(6, 0, 0) ? 1 : 4;

using TextFields = QList<std::pair<QString, QString>>;
// Qt 6 counts sizes in qsizetype, Qt 5 in int.
using QtSize = decltype(QString().size());

const std::uint8_t *bytes_of(const QByteArray &array) {
  return reinterpret_cast<const std::uint8_t *>(array.constData());
}

bool report_failure(const char *what, int status) {
  qCWarning(wsq_log, "%s: %s", what, wk_status_message(status));
  return false;
}

// "NIST_COM" comments are lines of a name, blanks or tabs, and a value.
void add_nistcom_fields(const QString &text, TextFields &fields) {
  for (const QString &line : text.split(u'\n')) {
    QtSize name_end = 0;
    while (name_end < line.size() && line[name_end] != u' ' && line[name_end] != u'\t') ++name_end;
    if (name_end == 0) continue;
    QtSize value_start = name_end;
    while (value_start < line.size() && (line[value_start] == u' ' || line[value_start] == u'\t')) ++value_start;
    fields.append({line.left(name_end), line.mid(value_start)});
  }
}

// The comments of a stream as image text: the first NISTCOM comment's fields
// under their names, every other comment under "Comment", joined by newlines.
TextFields text_fields(const QByteArray &stream) {
  TextFields fields;
  int count = 0;
  if (wk_wsq_comment_count(bytes_of(stream), stream.size(), &count) != WK_OK) return fields;
  QStringList plain;
  bool nistcom_seen = false;
  for (int index = 0; index < count; ++index) {
    size_t length = 0;
    if (wk_wsq_comment(bytes_of(stream), stream.size(), index, nullptr, 0, &length) != WK_ERR_BUFFER_TOO_SMALL)
      continue;
    QByteArray text(static_cast<QtSize>(length + 1), '\0');
    if (wk_wsq_comment(bytes_of(stream), stream.size(), index, text.data(), text.size(), nullptr) != WK_OK) continue;
    text.chop(1);
    const QString comment = QString::fromUtf8(text);
    if (!nistcom_seen && text.startsWith("NIST_COM")) {
      nistcom_seen = true;
      add_nistcom_fields(comment, fields);
    } else {
      plain.append(comment);
    }
  }
  if (!plain.isEmpty()) fields.prepend({QStringLiteral("Comment"), plain.join(u'\n')});
  return fields;
}

// The value of a key in Qt's text form "key: value\n\nkey: value".
QString description_value(const QString &description, const QString &key) {
  for (const QString &pair : description.split(QStringLiteral("\n\n"))) {
    const auto colon = pair.indexOf(QStringLiteral(": "));
    if (colon >= 0 && pair.left(colon) == key) return pair.mid(colon + 2);
  }
  return {};
}

// Qt 6's QImageReader::allocationLimit(), in MiB (0: none). Qt 5 has no such
// setting; there the same bound comes from Qt 6's environment variable
// QT_IMAGEIO_MAXALLOC, or else the default of Debian 12's Qt 6 (6.4), so
// that both plugins refuse the same pictures.
int allocation_limit_mib() {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
  return QImageReader::allocationLimit();
#else
  bool ok = false;
  const int limit = qEnvironmentVariableIntValue("QT_IMAGEIO_MAXALLOC", &ok);
  return ok && limit >= 0 ? limit : 128;
#endif
}

bool within_allocation_limit(QSize size, int bytes_per_pixel) {
  const int limit = allocation_limit_mib();
  if (limit > 0 && qint64{size.width()} * size.height() * bytes_per_pixel > qint64{limit} << 20) {
    qCWarning(wsq_log, "A %dx%d picture is above the allocation limit of %d MiB", size.width(), size.height(),
              limit);
    return false;
  }
  return true;
}

// A gray picture of `size`, or false when it is above the allocation limit
// or cannot be had.
bool allocate_gray(QImageIOHandler *handler, QSize size, QImage *picture) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
  return handler->allocateImage(size, QImage::Format_Grayscale8, picture);
#else
  Q_UNUSED(handler);
  if (size.isEmpty() || !within_allocation_limit(size, 1)) return false;
  *picture = QImage(size, QImage::Format_Grayscale8);
  return !picture->isNull();
#endif
}

// The coarsest level of the wavelet tree whose picture is still at least
// `wanted` on both sides (0, the full picture, when none is).
int reduction_level(QSize full, QSize wanted) {
  int level = 0;
  for (int next = 1; next <= WK_WSQ_MAX_REDUCTION; ++next) {
    int width = 0, height = 0;
    if (wk_wsq_reduced_size(full.width(), full.height(), next, &width, &height) != WK_OK || width < wanted.width() ||
        height < wanted.height())
      break;
    level = next;
  }
  return level;
}

// The library's rule for colour: the plain mean of red, green and blue.
QImage averaged_to_gray(const QImage &image) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  QImage gray(rgb.size(), QImage::Format_Grayscale8);
  for (int y = 0; y < rgb.height(); ++y) {
    const uchar *in = rgb.constScanLine(y);
    uchar *out = gray.scanLine(y);
    for (int x = 0; x < rgb.width(); ++x, in += 3) out[x] = static_cast<uchar>((in[0] + in[1] + in[2]) / 3);
  }
  return gray;
}

int ppi_to_write(const QImage &image) {
  const int dots_per_metre = image.dotsPerMeterX();
  // Qt gives every new image the same resolution, so it says nothing.
  static const int qt_default = QImage(1, 1, QImage::Format_Grayscale8).dotsPerMeterX();
  if (dots_per_metre <= 0 || dots_per_metre == qt_default) return WK_WSQ_DEFAULT_PPI;
  return qRound(dots_per_metre * kMetresPerInch);
}

}  // namespace

bool WsqImageHandler::canRead(QIODevice *device) {
  if (device == nullptr) return false;
  const QByteArray start = device->peek(4);
  if (start.size() < 4 || static_cast<std::uint8_t>(start[0]) != 0xFF ||
      static_cast<std::uint8_t>(start[1]) != 0xA0 || static_cast<std::uint8_t>(start[2]) != 0xFF)
    return false;
  switch (static_cast<std::uint8_t>(start[3])) {
    case 0xA2:  // frame header
    case 0xA4:  // transform table
    case 0xA5:  // quantization table
    case 0xA6:  // Huffman tables
    case 0xA8:  // comment
      return true;
    default:
      return false;
  }
}

bool WsqImageHandler::canRead() const {
  if (!canRead(device())) return false;
  setFormat("wsq");
  return true;
}

bool WsqImageHandler::load_stream() const {
  if (stream_loaded_) return true;
  QIODevice *source = device();
  if (source == nullptr) return false;
  // A stream holds less than the picture's gray bytes, so the reader's
  // allocation limit bounds what is read too, before any of it is decoded.
  const qint64 limit =
      allocation_limit_mib() > 0 ? std::min(kMaxStreamBytes, qint64{allocation_limit_mib()} << 20) : kMaxStreamBytes;
  if (source->size() > limit && !source->isSequential()) {
    qCWarning(wsq_log, "The stream is larger than %lld bytes", static_cast<long long>(limit));
    return false;
  }
  QByteArray stream;
  while (!source->atEnd()) {
    const QByteArray chunk = source->read(kReadChunkBytes);
    if (chunk.isEmpty()) break;
    if (stream.size() + chunk.size() > limit) {
      qCWarning(wsq_log, "The stream is larger than %lld bytes", static_cast<long long>(limit));
      return false;
    }
    stream.append(chunk);
  }
  stream_ = std::move(stream);
  stream_loaded_ = true;
  return true;
}

bool WsqImageHandler::read(QImage *image) {
  if (!load_stream()) return false;
  wk_wsq_header header{};
  int status = wk_wsq_read_header(bytes_of(stream_), stream_.size(), &header);
  if (status != WK_OK) return report_failure("Cannot read the WSQ frame header", status);
  const QSize full(header.width, header.height);
  // A scaled read decodes only the level of the wavelet tree it needs, at
  // least as large as the size asked; what remains is scaled as QImageReader
  // scales for handlers that cannot, so that the picture has the size asked.
  const bool scale = scaled_size_.isValid() && !scaled_size_.isEmpty() && scaled_size_ != full;
  const int level = scale ? reduction_level(full, scaled_size_) : 0;
  QSize decoded = full;
  if (level > 0) {
    int width = 0, height = 0;
    status = wk_wsq_reduced_size(full.width(), full.height(), level, &width, &height);
    if (status != WK_OK) return report_failure("Cannot read the WSQ image", status);
    decoded = QSize(width, height);
  }
  if (static_cast<std::uint64_t>(decoded.width()) * static_cast<std::uint64_t>(decoded.height()) >
      WK_DEFAULT_MAX_PIXELS)
    return report_failure("Cannot read the WSQ image", WK_ERR_LIMIT);
  QImage picture;
  // Refuses pictures above QImageReader's allocation limit.
  if (!allocate_gray(this, decoded, &picture)) return false;
  if (scale && decoded != scaled_size_ && !within_allocation_limit(scaled_size_, kScaledBytesPerPixel)) return false;
  status = wk_wsq_decode_reduced(bytes_of(stream_), stream_.size(), nullptr, level, picture.bits(),
                                 static_cast<size_t>(picture.sizeInBytes()),
                                 static_cast<size_t>(picture.bytesPerLine()), &header, nullptr);
  if (status != WK_OK) return report_failure("Cannot decode the WSQ image", status);
  if (scale && decoded != scaled_size_) {
    picture = picture.scaled(scaled_size_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (picture.format() != QImage::Format_Grayscale8) picture = picture.convertToFormat(QImage::Format_Grayscale8);
    if (picture.isNull()) return false;
  }
  if (header.ppi > 0) {
    const int dots_per_metre = qRound(header.ppi / kMetresPerInch);
    picture.setDotsPerMeterX(dots_per_metre);
    picture.setDotsPerMeterY(dots_per_metre);
  }
  for (const auto &[key, value] : text_fields(stream_)) picture.setText(key, value);
  *image = std::move(picture);
  return true;
}

bool WsqImageHandler::write(const QImage &image) {
  if (image.isNull() || device() == nullptr) return false;
  QString comment = description_value(description_, QStringLiteral("Comment"));
  if (comment.isEmpty()) comment = image.text(QStringLiteral("Comment"));
  const QByteArray comment_bytes = comment.toUtf8();
  const char *comment_text = comment.isEmpty() ? nullptr : comment_bytes.constData();
  const double bitrate = quality_ > 0 ? quality_ / 100.0 : WK_WSQ_DEFAULT_BITRATE;
  const int ppi = ppi_to_write(image);

  const QImage gray = image.format() == QImage::Format_Grayscale8 ? image : averaged_to_gray(image);
  const wk_wsq_options options{bitrate, ppi, comment_text};
  std::uint8_t *stream = nullptr;
  size_t size = 0;
  const int status = wk_wsq_encode(gray.constBits(), gray.width(), gray.height(),
                                   static_cast<size_t>(gray.bytesPerLine()), &options, &stream, &size);
  if (status != WK_OK) return report_failure("Cannot encode the WSQ image", status);
  const qint64 written = device()->write(reinterpret_cast<const char *>(stream), static_cast<qint64>(size));
  wk_free(stream);
  return written == static_cast<qint64>(size);
}

QVariant WsqImageHandler::option(ImageOption option) const {
  if (option == ImageFormat) return QImage::Format_Grayscale8;
  if (option == Quality) return quality_;
  if (option == ScaledSize) return scaled_size_;
  if (option == Size) {
    // The frame header alone, from the first bytes when they hold it.
    QByteArray head = stream_loaded_ ? stream_ : (device() ? device()->peek(kHeaderPeekBytes) : QByteArray());
    wk_wsq_header header{};
    int status = wk_wsq_read_header(bytes_of(head), head.size(), &header);
    if (status == WK_ERR_TRUNCATED && !stream_loaded_ && head.size() == kHeaderPeekBytes &&
        load_stream())
      status = wk_wsq_read_header(bytes_of(stream_), stream_.size(), &header);
    if (status != WK_OK) return {};
    return QSize(header.width, header.height);
  }
  if (option == Description) {
    if (!load_stream()) return {};
    QStringList pairs;
    for (const auto &[key, value] : text_fields(stream_)) pairs.append(key + QStringLiteral(": ") + value);
    return pairs.join(QStringLiteral("\n\n"));
  }
  return {};
}

void WsqImageHandler::setOption(ImageOption option, const QVariant &value) {
  if (option == Quality) quality_ = value.toInt();
  if (option == Description) description_ = value.toString();
  if (option == ScaledSize) scaled_size_ = value.toSize();
}

bool WsqImageHandler::supportsOption(ImageOption option) const {
  return option == ImageFormat || option == Size || option == Description || option == Quality ||
         option == ScaledSize;
}
