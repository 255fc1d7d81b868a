#include "type8_reading.h"

#include "image_io.h"

#include "engine/picture_files.h"

#include <whorlkit.h>

#include <QFile>

namespace whorlview {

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
  engine::FileBytes bytes;
  if (const int read = bytes.read(QFile::encodeName(path).toStdString()); read != WK_OK) {
    result.failure = "it cannot be read: " + QString::fromUtf8(wk_status_message(read));
    return result;
  }
  if (bytes.size() == 0) {
    result.failure = "it is empty";
    return result;
  }

  // The size and form are the user's, and bytes after the picture are not
  // used. Damaged data leave the pixels they do not reach black
  // (uncompressed) or the rows white (Group 4): the strict read names the
  // damage, the lenient one gives that picture.
  wk_read_options options{};
  options.type8_width = parameters.width;
  options.type8_height = parameters.height;
  options.type8_compression = parameters.compression;
  engine::Picture picture;
  const int strict = wk_read_memory(bytes.data(), bytes.size(), engine::type8_format(), &options,
                                    &picture.image(), nullptr);
  if (strict == WK_ERR_TRUNCATED || strict == WK_ERR_CORRUPT) {
    result.damage = QString::fromUtf8(wk_status_message(strict));
    options.allow_truncated = 1;
    picture = engine::Picture{};
    if (wk_read_memory(bytes.data(), bytes.size(), engine::type8_format(), &options, &picture.image(), nullptr) !=
        WK_OK)
      return result;
  } else if (strict != WK_OK) {
    return result;
  }
  QImage image = picture_of(picture.image());
  if (image.isNull()) return result;
  if (invert)
    for (int y = 0; y < image.height(); ++y) {
      uchar *row = image.scanLine(y);
      for (int x = 0; x < image.width(); ++x) row[x] = row[x] == 0 ? 255 : 0;
    }
  result.image = image;
  return result;
}

}  // namespace whorlview
