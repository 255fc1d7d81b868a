#include "type8_reading.h"

#include <whorlkit.h>

#include <QFile>

#include <algorithm>
#include <cstring>

namespace whorlview {

namespace {

// The most bytes a Type-8 file of this size and form can use; the rest of a
// longer file is never read.
qint64 type8_read_limit(const Type8Parameters &parameters) {
  const qint64 expected = type8_expected_size(parameters.width, parameters.height);
  if (parameters.compression == 0) return expected;
  return std::max<qint64>(expected, grp4_compress_bound(parameters.width, parameters.height));
}

}  // namespace

bool type8_side_valid(int side) { return side >= 1 && side <= kType8MaximumSide; }

qint64 type8_expected_size(int width, int height) {
  return (qint64(width) + 7) / 8 * height;
}

int detect_type8_compression(qint64 file_size, int width, int height) {
  return file_size < type8_expected_size(width, height) ? 1 : 0;
}

Type8Decoding decode_type8_file(const QString &path, const Type8Parameters &parameters,
                                bool invert) {
  Type8Decoding result;
  if (!type8_side_valid(parameters.width) || !type8_side_valid(parameters.height)) {
    result.failure = "width and height must be from 1 to 4000";
    return result;
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    result.failure = "it cannot be read: " + file.errorString();
    return result;
  }
  const QByteArray bytes = file.read(type8_read_limit(parameters));
  if (file.error() != QFileDevice::NoError) {
    result.failure = "it cannot be read: " + file.errorString();
    return result;
  }
  if (bytes.isEmpty()) {
    result.failure = "it is empty";
    return result;
  }

  const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
  const int length = static_cast<int>(bytes.size());
  const unsigned char *raster =
      parameters.compression == 0
          ? type8_raw_to_image(data, length, parameters.width, parameters.height)
          : type8_g4_to_image(data, length, parameters.width, parameters.height);
  QImage image(parameters.width, parameters.height, QImage::Format_Grayscale8);
  if (!raster || image.isNull()) return result;
  for (int y = 0; y < parameters.height; ++y) {
    uchar *row = image.scanLine(y);
    std::memcpy(row, raster + qsizetype(y) * parameters.width, std::size_t(parameters.width));
    if (invert)
      for (int x = 0; x < parameters.width; ++x) row[x] = row[x] == 0 ? 255 : 0;
  }
  result.image = image;
  return result;
}

}  // namespace whorlview
