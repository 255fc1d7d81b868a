/*
 * Takes a WSQ file through memory: its bytes are decoded to a gray raster, which can be turned,
 * made into a picture or encoded to a file again. Failures travel as text, and a failed decode
 * leaves the raster empty, which the picture and encoding steps check for first. The remaining
 * functions serve the load tests with a cycle count and readings of the process's memory.
 */
#include "memory_stream.h"

// The in-memory stream entries of the older interface are what the debug
// page demonstrates.
#include <whorlkit/compat.h>

#include "engine/picture_files.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace whorlview {

namespace {

// The stream entries hand out malloc'd buffers.
struct Free {
  // The default deleter of unique_ptr would use delete, which must not be mixed with malloc.
  void operator()(void *p) const { std::free(p); }
};

}  // namespace

StreamDecodeResult decode_wsq_file_in_memory(const QString &path) {
  StreamDecodeResult result;
  engine::FileBytes file;
  // The stream entry takes an int length.
  if (file.read(QFile::encodeName(path).toStdString(), std::numeric_limits<int>::max()) != WK_OK) {
    result.failure = "cannot read the file";
    return result;
  }
  // The limit given to the read keeps the size within int, so the cast loses nothing.
  const int length = static_cast<int>(file.size());

  unsigned char *pixels = nullptr;
  char *comment = nullptr;
  int width = 0;
  int height = 0;
  int ppi = 0;
  const int status = wsq_decode_stream(file.data(), length, &pixels, &width, &height, &ppi, &comment);
  // Both buffers get an owner before the status is looked at, so they are freed on the failure
  // path too.
  const std::unique_ptr<unsigned char, Free> raster(pixels);
  const std::unique_ptr<char, Free> comment_text(comment);
  if (status != 1 || !pixels || width <= 0 || height <= 0) {
    result.failure = QString("the file is not a WSQ stream that decodes (status %1)").arg(status);
    return result;
  }
  result.raster.width = width;
  result.raster.height = height;
  // QByteArray copies the pixels here, as the decoder's buffer is freed on return. The width is
  // widened before multiplying, since 50000 x 50000 would overflow a 32-bit int.
  result.raster.pixels = QByteArray(reinterpret_cast<const char *>(pixels), qsizetype(width) * height);
  return result;
}

QImage picture_from_gray(const GrayRaster &raster) {
  if (raster.empty()) return {};
  QImage image(raster.width, raster.height, QImage::Format_Grayscale8);
  if (image.isNull()) return image;
  // Copied row by row because QImage pads its rows to multiples of four bytes while the raster has
  // no padding: a row 5 pixels wide takes 8 bytes in the image and 5 in the raster.
  for (int y = 0; y < raster.height; ++y)
    std::memcpy(image.scanLine(y), raster.pixels.constData() + qsizetype(y) * raster.width,
                std::size_t(raster.width));
  return image;
}

GrayRaster turned_half_round(const GrayRaster &raster) {
  // Works on a copy, so the caller's raster stays as it was. Rows 1 2 3 and 4 5 6 become 6 5 4 and
  // 3 2 1.
  GrayRaster turned = raster;
  // A half turn is the whole raster read backwards.
  std::reverse(turned.pixels.begin(), turned.pixels.end());
  return turned;
}

QString encode_raster_to_wsq_file(const GrayRaster &raster, const QString &path) {
  if (raster.empty()) return "there is no stream raster to encode";
  unsigned char *stream = nullptr;
  int length = 0;
  const int status = wsq_encode_stream(reinterpret_cast<const unsigned char *>(raster.pixels.constData()),
                                       raster.width, raster.height, kStreamPpi, kStreamComment,
                                       &stream, kStreamBitrate, &length);
  // Owns the encoder's buffer from here on, through a failed encode or a failed write as well.
  const std::unique_ptr<unsigned char, Free> encoded(stream);
  if (status != 1 || !stream || length <= 0)
    return QString("the WSQ encoder failed (status %1)").arg(status);
  if (wk_write_file_bytes(QFile::encodeName(path).constData(), stream, std::size_t(length)) != WK_OK)
    return "cannot write the file";
  return {};
}

qint64 load_test_cycles(const QString &count_text) {
  bool ok = false;
  qint64 count = count_text.toLongLong(&ok, 10);
  // Text that is not a number counts as 1 and then goes through the same addition as the rest.
  if (!ok) count = 1;
  if (count < 0) return 0;
  // "9" gives 10 and "0" gives 1. The largest value is returned unchanged, because adding one to
  // it would overflow.
  return count == std::numeric_limits<qint64>::max() ? count : count + 1;
}

std::optional<qint64> resident_memory_kib() {
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly)) return std::nullopt;
  // A few KiB at most; the bound keeps an odd file from being read whole.
  static const QRegularExpression line(QStringLiteral("^VmRSS:\\s*(\\d+)\\s*kB$"),
                                       QRegularExpression::MultilineOption);
  const QRegularExpressionMatch match = line.match(QString::fromLatin1(status.read(64 * 1024)));
  if (!match.hasMatch()) return std::nullopt;
  bool ok = false;
  const qint64 kib = match.captured(1).toLongLong(&ok);
  return ok ? std::optional<qint64>(kib) : std::nullopt;
}

QString resident_memory_report(std::optional<qint64> before, std::optional<qint64> after) {
  // One missing reading drops the whole report, as a single figure shows no change.
  if (!before || !after) return {};
  return QString("\nResident memory before: %1 KiB, after: %2 KiB.").arg(*before).arg(*after);
}

}  // namespace whorlview
