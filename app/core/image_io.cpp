#include "image_io.h"

#include "image_formats.h"

#include <whorlkit.h>

#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cstring>
#include <filesystem>
#include <optional>

namespace whorlview {

namespace {

QString library_read_reason(int status) {
  switch (status) {
    case 8:
      return "the file name has no extension, so its format is unknown";
    case -2:
      return "cannot open the file";
    case -4:
      return "cannot read the whole file";
    default:
      return QString("the file is damaged or not in the format its extension names (status %1)")
          .arg(status);
  }
}

QString library_write_reason(int status) {
  switch (status) {
    case -2:
      return "cannot create the file";
    case -3:
      return "cannot write the whole file";
    default:
      return QString("Whorlkit could not encode the picture (status %1)").arg(status);
  }
}

LoadResult load_with_toolkit(const QString &path, const QString &extension) {
  LoadResult result;
  result.route = LoadRoute::Toolkit;
  // Reading from an opened file keeps the reader from trying other names.
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    result.failure = LoadFailure::ToolkitReadFailed;
    result.reason = file.errorString();
    return result;
  }
  QImageReader reader(&file, formats::toolkit_format_name(extension));
  if (!reader.read(&result.image)) {
    result.failure = LoadFailure::ToolkitReadFailed;
    result.reason = reader.errorString();
    return result;
  }
  return result;
}

// Copies the three planes handed out by read_image_file into a picture. Gray
// pictures (three equal planes: WSQ, Type-8, PGM and most others of this
// library) keep one byte a pixel, which is a third of the copying; their
// colours are the same.
QImage picture_from_planes(const unsigned char *planes, int width, int height) {
  const qsizetype plane_size = qsizetype(width) * height;
  const unsigned char *red = planes;
  const unsigned char *green = planes + plane_size;
  const unsigned char *blue = planes + 2 * plane_size;
  const bool gray = std::memcmp(red, green, std::size_t(plane_size)) == 0 &&
                    std::memcmp(red, blue, std::size_t(plane_size)) == 0;
  QImage image(width, height, gray ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
  if (image.isNull()) return image;
  for (int y = 0; y < height; ++y) {
    const qsizetype start = qsizetype(y) * width;
    if (gray) {
      std::memcpy(image.scanLine(y), red + start, std::size_t(width));
      continue;
    }
    auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const qsizetype p = start + x;
      row[x] = qRgb(red[p], green[p], blue[p]);
    }
  }
  return image;
}

quint64 pixel_limit(const LoadOptions &options) {
  return options.max_pixels != 0 ? options.max_pixels : WK_DEFAULT_MAX_PIXELS;
}

// The last comment of a stream, or none.
std::optional<QString> last_wsq_comment(const QByteArray &bytes) {
  const auto *data = reinterpret_cast<const uint8_t *>(bytes.constData());
  const auto size = static_cast<size_t>(bytes.size());
  int count = 0;
  if (wk_wsq_comment_count(data, size, &count) != WK_OK || count == 0) return std::nullopt;
  size_t length = 0;
  wk_wsq_comment(data, size, count - 1, nullptr, 0, &length);
  QByteArray text(qsizetype(length) + 1, Qt::Uninitialized);
  if (wk_wsq_comment(data, size, count - 1, text.data(), size_t(text.size()), nullptr) != WK_OK)
    return std::nullopt;
  return QString::fromUtf8(text.constData());
}

// WSQ is decoded straight into the picture's own rows. The resolution and
// comment of the file become the WSQ save settings, so that saving the
// picture again keeps them unless the user changes them.
LoadResult load_wsq(const QString &path, const LoadOptions &options) {
  LoadResult result;
  result.route = LoadRoute::Library;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    result.failure = LoadFailure::LibraryReadFailed;
    result.reason = file.errorString();
    return result;
  }
  const QByteArray bytes = file.readAll();
  const auto *data = reinterpret_cast<const uint8_t *>(bytes.constData());
  wk_wsq_header header{};
  int status = wk_wsq_read_header(data, size_t(bytes.size()), &header);
  if (status == WK_OK) {
    const quint64 pixels = quint64(header.width) * quint64(header.height);
    if (pixels > pixel_limit(options)) {
      result.failure = LoadFailure::OverLimit;
      // The picture, and the decoder's work picture of floats.
      result.needed_bytes = qint64(pixels) * 5;
      return result;
    }
    result.image = QImage(header.width, header.height, QImage::Format_Grayscale8);
    if (result.image.isNull()) {
      result.failure = LoadFailure::LibraryReadFailed;
      result.reason = "not enough memory for the picture";
      return result;
    }
    const wk_limits limits{pixels};
    status = wk_wsq_decode(data, size_t(bytes.size()), &limits, result.image.bits(),
                           size_t(result.image.sizeInBytes()), size_t(result.image.bytesPerLine()), &header);
  }
  if (status != WK_OK) {
    result.failure = LoadFailure::LibraryReadFailed;
    result.reason = wk_status_message(status);
    result.image = QImage();
    return result;
  }
  result.wsq_ppi = header.ppi;
  result.wsq_comment = last_wsq_comment(bytes);
  if (!options.defer_wsq_settings) adopt_wsq_settings(result);
  result.details = QString(", depth = 8 bits, ppi = %1, comments = %2, implementation number = %3")
                       .arg(header.ppi)
                       .arg(result.wsq_comment.value_or(QString()))
                       .arg(header.software);
  return result;
}

LoadResult load_with_library(const QString &path, const QString &extension) {
  LoadResult result;
  result.route = LoadRoute::Library;
  const bool type8 = formats::same_extension(extension, ".bin");
  if (type8) {
    result.sidecar_path = sidecar_path_for(path);
    const SidecarReadResult sidecar = read_type8_sidecar(result.sidecar_path);
    if (sidecar.status == SidecarStatus::Missing) {
      result.failure = LoadFailure::SidecarMissing;
      return result;
    }
    if (sidecar.status != SidecarStatus::Read) {
      result.failure = LoadFailure::SidecarUnreadable;
      result.reason = sidecar.reason;
      return result;
    }
    result.type8 = sidecar.parameters;
    set_type8_parameters(result.type8.width, result.type8.height, result.type8.compression);
  }

  int width = 0;
  int height = 0;
  unsigned char *planes = nullptr;
  set_last_error(NoError);
  const int status = read_image_file(QFile::encodeName(path).constData(), &width, &height, &planes);
  if (status != 1) {
    result.failure = LoadFailure::LibraryReadFailed;
    result.reason = library_read_reason(status);
    return result;
  }
  if (width > 0 && height > 0 && planes) {
    result.image = picture_from_planes(planes, width, height);
    if (result.image.isNull()) result.reason = "not enough memory for the picture";
  } else if (get_last_error() != NoError) {
    result.reason = QString::fromUtf8(get_error_message());
  } else {
    result.reason = "no reader takes files with the extension " + extension;
  }

  if (type8)
    result.details = ", compression = " +
                     formats::type8_compression_names().value(result.type8.compression) +
                     ", depth = 1 bit";
  return result;
}

}  // namespace

void adopt_wsq_settings(const LoadResult &result) {
  if (!result.wsq_ppi) return;  // not a WSQ file
  set_wsq_ppi(*result.wsq_ppi);
  if (result.wsq_comment) set_wsq_comment(result.wsq_comment->toUtf8().constData());
}

QString depth_text_for(const QImage &image) {
  switch (image.format()) {
    case QImage::Format_Invalid:
      return "Unknown (source device)";
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
      return "1 bit";
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8:
    case QImage::Format_Alpha8:
      return "8 bits";
    case QImage::Format_RGB555:
      return "15 bits";
    case QImage::Format_RGB16:
    case QImage::Format_RGB444:
    case QImage::Format_ARGB4444_Premultiplied:
    case QImage::Format_Grayscale16:
      return "16 bits";
    case QImage::Format_RGB32:  // 24-bit colour kept in 32-bit words
    case QImage::Format_RGB888:
    case QImage::Format_BGR888:
    case QImage::Format_RGBX8888:
      return "24 bits";
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
      return "32 bits";
    default:
      return "Unknown";
  }
}

LoadResult load_image_file(const QString &path, const LoadOptions &options) {
  const QString extension = formats::extension_of(path);
  LoadResult result = formats::is_toolkit_extension(extension)  ? load_with_toolkit(path, extension)
                      : formats::same_extension(extension, ".wsq") ? load_wsq(path, options)
                                                                   : load_with_library(path, extension);
  if (!result.loaded()) return result;
  if (result.image.isNull() || result.image.width() == 0 || result.image.height() == 0) {
    result.failure = LoadFailure::Empty;
    result.image = QImage();
    return result;
  }
  // The library's planes make a 24-bit colour picture, however it is kept.
  result.depth_text =
      result.route == LoadRoute::Library ? QString("24 bits") : depth_text_for(result.image);
  if (result.details.isEmpty()) result.details = ", depth = " + result.depth_text;
  return result;
}

QString image_info_text(int width, int height, const QString &details) {
  return QString("Image info: width = %1, height = %2").arg(width).arg(height) + details;
}

QString load_failure_message(const LoadResult &result, const QString &path) {
  switch (result.failure) {
    case LoadFailure::None:
      return {};
    case LoadFailure::SidecarMissing:
      return "Warning: image compression type and width and height file\n" + result.sidecar_path +
             "\nnot found.\nPlease use \"NIST Type-8 signature image converter\" to manually set "
             "image width and height.";
    case LoadFailure::SidecarUnreadable:
      return "Error: image compression type and width and height file\n" + result.sidecar_path +
             "\ncannot be used: " + result.reason + ".";
    case LoadFailure::LibraryReadFailed:
      return "Error: failed to open image.\nMaybe image file extension in incorect.";
    case LoadFailure::ToolkitReadFailed:
      return "Error: failed to open image\n" + path + "\n" + result.reason;
    case LoadFailure::Empty:
      return "Unable to load file";
    case LoadFailure::OverLimit:
      return QString("The picture in\n%1\nneeds %2 MB of memory. Open it anyway?")
          .arg(path)
          .arg((result.needed_bytes + (1 << 20) - 1) >> 20);
  }
  return {};
}

QByteArray planar_rgb(const QImage &image) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  const int width = rgb.width();
  const int height = rgb.height();
  const qsizetype plane_size = qsizetype(width) * height;
  QByteArray planes(3 * plane_size, Qt::Uninitialized);
  auto *red = reinterpret_cast<unsigned char *>(planes.data());
  unsigned char *green = red + plane_size;
  unsigned char *blue = green + plane_size;
  for (int y = 0; y < height; ++y) {
    const auto *row = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
    const qsizetype start = qsizetype(y) * width;
    for (int x = 0; x < width; ++x) {
      red[start + x] = static_cast<unsigned char>(qRed(row[x]));
      green[start + x] = static_cast<unsigned char>(qGreen(row[x]));
      blue[start + x] = static_cast<unsigned char>(qBlue(row[x]));
    }
  }
  return planes;
}

QByteArray gray_raster(const QImage &image) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  const int width = rgb.width();
  QByteArray gray(qsizetype(width) * rgb.height(), Qt::Uninitialized);
  auto *out = reinterpret_cast<unsigned char *>(gray.data());
  for (int y = 0; y < rgb.height(); ++y) {
    const auto *row = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
    for (int x = 0; x < width; ++x)
      *out++ = static_cast<unsigned char>((qRed(row[x]) + qGreen(row[x]) + qBlue(row[x])) / 3);
  }
  return gray;
}

namespace {

SaveResult save_with_toolkit(const QImage &image, const QString &path, const QString &extension) {
  SaveResult result;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    result.error = file.errorString();
    return result;
  }
  QImageWriter writer(&file, formats::toolkit_format_name(extension));
  if (!writer.write(image)) {
    result.error = writer.errorString();
    file.cancelWriting();
    return result;
  }
  if (!file.commit()) {
    result.error = file.errorString();
    return result;
  }
  result.written = true;
  result.written_path = path;
  return result;
}

// The name write_image_file writes for a path and format index 1 to 12.
QString library_target_path(const QString &path, int format_index) {
  const QByteArray name = QFile::encodeName(path);
  QByteArray target(name.size() + 8, '\0');
  const int length = image_file_target_path(name.constData(), format_index, target.data(),
                                            int(target.size()));
  return length < 0 ? path : QFile::decodeName(target.left(length));
}

SaveResult save_with_library(const QImage &image, const QString &path, int format_index) {
  SaveResult result;
  if (format_index >= formats::kFirstToolkitFormat && format_index <= formats::kLastToolkitFormat) {
    result.error = "BMP, TIFF, PNG and JPEG pictures are saved only under their own extensions "
                   "(.bmp, .tif, .tiff, .png, .jpg, .jpeg)";
    return result;
  }
  const QByteArray planes = planar_rgb(image);
  set_last_error(NoError);
  const int status = write_image_file(QFile::encodeName(path).constData(), format_index,
                                      image.width(), image.height(),
                                      reinterpret_cast<const unsigned char *>(planes.constData()));
  if (status != 1) {
    result.error = library_write_reason(status);
    return result;
  }
  // The SGI and TGA writers leave their result as the library's last error.
  if (get_last_error() != NoError) {
    result.error = QString::fromUtf8(get_error_message());
    return result;
  }
  result.written = true;
  result.written_path = library_target_path(path, format_index);
  return result;
}

// Renames a finished temporary file over its target, replacing an old one.
bool replace_with(const QString &temporary, const QString &target, QString *error) {
  std::error_code failure;
  std::filesystem::rename(QFile::encodeName(temporary).toStdString(),
                          QFile::encodeName(target).toStdString(), failure);
  if (failure && error) *error = QString::fromStdString(failure.message());
  return !failure;
}

// Writes a Type-8 data file and its sidecar beside their targets and renames
// them into place only when both are complete, so that a failure never leaves
// new data next to an old sidecar that does not describe it.
bool write_type8_pair(const QString &data_path, const unsigned char *data, int length,
                      const QString &sidecar_path, const Type8Parameters &parameters,
                      QString *error) {
  if (QFileInfo(data_path).absoluteFilePath() == QFileInfo(sidecar_path).absoluteFilePath()) {
    *error = "a file named .txt would be its own sidecar";
    return false;
  }
  // The temporary files reserve unique names beside the targets; Whorlkit
  // then writes each name anew (with the usual permissions) and renames.
  QTemporaryFile staged_data(data_path + ".XXXXXX");
  QTemporaryFile staged_sidecar(sidecar_path + ".XXXXXX");
  for (QTemporaryFile *staged : {&staged_data, &staged_sidecar}) {
    if (!staged->open()) {
      *error = staged->errorString();
      return false;
    }
  }
  staged_data.close();
  staged_sidecar.close();
  if (write_raw_from_memsize(QFile::encodeName(staged_data.fileName()).constData(), data,
                             length) != 0) {
    *error = "cannot write the file";
    return false;
  }
  QString sidecar_error;
  if (!write_type8_sidecar(staged_sidecar.fileName(), parameters, &sidecar_error)) {
    *error = "its sidecar " + sidecar_path + " could not be written: " + sidecar_error;
    return false;
  }
  // A folder in the way would only fail the second rename; see it first.
  for (const QString &target : {data_path, sidecar_path}) {
    if (QFileInfo(target).isDir()) {
      *error = target + " is a folder";
      return false;
    }
  }
  if (!replace_with(staged_sidecar.fileName(), sidecar_path, error)) return false;
  staged_sidecar.setAutoRemove(false);
  if (!replace_with(staged_data.fileName(), data_path, error)) return false;
  staged_data.setAutoRemove(false);
  return true;
}

SaveResult save_type8(const QImage &image, const QString &path, int format_index,
                      const SaveOptions &options) {
  SaveResult result;
  QByteArray gray = gray_raster(image);
  if (options.invert_type8) {
    for (char &value : gray) value = static_cast<char>(value == 0 ? 255 : 0);
  }
  result.type8 = {format_index == formats::kType8RawFormat ? 0 : 1, image.width(), image.height()};

  // The encoded bytes belong to the library until its next call.
  unsigned char *bytes = nullptr;
  int length = 0;
  const auto *raster = reinterpret_cast<const unsigned char *>(gray.constData());
  const int status = result.type8.compression == 0
                         ? image_to_type8_raw(raster, image.width(), image.height(), &bytes, &length)
                         : image_to_type8_g4(raster, image.width(), image.height(), &bytes, &length);
  if (status != 1 || !bytes || length < 0) {
    result.error = "the Type-8 conversion failed";
    return result;
  }

  result.sidecar_path = sidecar_path_for(path);
  if (!write_type8_pair(path, bytes, length, result.sidecar_path, result.type8, &result.error))
    return result;
  result.written = true;
  result.written_path = path;
  return result;
}

}  // namespace

SaveResult save_image_file(const QImage &image, const QString &path, int format_index,
                           const SaveOptions &options) {
  if (image.isNull()) return {false, "there is no picture to save", {}, {}, {}};
  const QString extension = formats::extension_of(path);
  if (formats::is_toolkit_extension(extension)) return save_with_toolkit(image, path, extension);
  if (format_index >= formats::kWsqFormat && format_index <= formats::kLastLibraryFormat)
    return save_with_library(image, path, format_index);
  if (format_index == formats::kType8RawFormat || format_index == formats::kType8Group4Format)
    return save_type8(image, path, format_index, options);
  return {false, QString("there is no save format %1").arg(format_index), {}, {}, {}};
}

QString save_failure_message(const SaveResult &result, const QString &path) {
  return "Error: failed to save image to file\n" + path + "\n" + result.error;
}

}  // namespace whorlview
