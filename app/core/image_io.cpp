/*
 * Loads picture files into a QImage and writes a QImage back to disk, through Qt's image I/O or
 * through the Whorlkit engine. The extension of the path picks the route on both sides; a save
 * turns to the format index only when the extension is not one of Qt's. load_image_file runs one
 * of two loaders and then applies the checks and texts common to both. Failures travel as a code
 * with a reason, which the message functions turn into text for the user. The resolution and
 * comment of a loaded WSQ file reach a later save only if the caller passes them through
 * adopt_wsq_settings.
 */
#include "image_io.h"

#include "image_formats.h"
#include "print_scale.h"

#include "engine/picture_files.h"
#include "engine/usable_cores.h"
#include "engine/wsq_encoding.h"

#include <whorlkit.h>

#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>

#include <cstring>
#include <string>

namespace whorlview {

namespace {

// Reads through Qt. The caller has already checked that the extension is a toolkit one, so a
// format name is there to pass to the reader. The file object must outlive the reader, which only
// keeps a pointer to it.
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
  // Qt's readers leave a picture whose file states no resolution at the
  // default of a new image.
  if (result.image.dotsPerMeterX() != QImage(1, 1, QImage::Format_Mono).dotsPerMeterX())
    result.ppi = stated_ppi(result.image.dotsPerMeterX());
  return result;
}

// Looked up once and kept. save_image_file compares this pointer with the one in the save list,
// which relies on the registry having a single entry object per format.
const wk_format *wsq_format() {
  static const wk_format *const format = wk_format_by_name("WSQ");
  return format;
}

// The limit quoted to the user when a picture is refused. The read request itself carries
// max_pixels as given, 0 included, so only the message needs the actual number.
quint64 pixel_limit(const LoadOptions &options) {
  return options.max_pixels != 0 ? options.max_pixels : WK_DEFAULT_MAX_PIXELS;
}

// The viewer tells "failed to open" only for the formats whose readers have
// always reported a file they cannot decode; for the others (GIF, TGA, PCX,
// ...) a file that is there but cannot be read gives no picture, which the
// user knows as "Unable to load file".
bool reports_failed_reads(const wk_format &format) {
  static const QStringList formats{"WSQ", "JP2", "JPC", "PBM", "PGM", "PPM", "BIN"};
  return formats.contains(QString::fromLatin1(format.name));
}

// Every format of the library, chosen by the extension as the user named
// the file, read by the engine: the library decodes straight into the
// engine's picture, which is copied once into the viewer's.
LoadResult load_with_library(const QString &path, const QString &extension, const wk_format *format,
                             const LoadOptions &options) {
  LoadResult result;
  result.route = LoadRoute::Library;
  // Tested before the format, because a path without an extension also arrives with a null format
  // and would otherwise be reported as having no reader for an extension that is blank.
  if (extension.isEmpty()) {
    result.failure = LoadFailure::LibraryReadFailed;
    result.reason = "the file name has no extension, so its format is unknown";
    return result;
  }
  // Covers both an extension the registry does not know and a format it knows but cannot read.
  if (format == nullptr || (format->flags & WK_FORMAT_READ) == 0) {
    result.failure = LoadFailure::NoReader;
    result.reason = "no reader takes files with the extension " + extension;
    return result;
  }
  engine::ReadRequest request;
  request.format = format;
  request.max_pixels = options.max_pixels;
  request.threads = engine::usable_cores();
  engine::Picture picture;
  const engine::ReadOutcome outcome =
      engine::read_picture_file(QFile::encodeName(path).toStdString(), request, picture);
  // Copied before the outcome is examined, so that the sidecar failures below can name the file.
  result.sidecar_path = QFile::decodeName(QByteArray::fromStdString(outcome.sidecar_path));
  switch (outcome.problem) {
    case engine::ReadProblem::None:
      break;
    case engine::ReadProblem::SidecarMissing:
      // No reason is set here; the message functions build their text from sidecar_path.
      result.failure = LoadFailure::SidecarMissing;
      return result;
    case engine::ReadProblem::SidecarUnreadable:
      result.failure = LoadFailure::SidecarUnreadable;
      result.reason = QString::fromUtf8(wk_status_message(outcome.status));
      return result;
    case engine::ReadProblem::Library:
    case engine::ReadProblem::Input:
      // Either needed_bytes or limit_pixels is filled, and the message functions choose their
      // wording by whether needed_bytes is 0. A WSQ picture of 1000 by 1000 needs 5,000,000 bytes:
      // one byte a pixel for the picture and four for the float. The width is widened first so
      // that the product is computed in 64 bits.
      if (outcome.status == WK_ERR_LIMIT) {
        result.failure = LoadFailure::OverLimit;
        if (outcome.wsq)  // the picture, and the decoder's work picture of floats
          result.needed_bytes = qint64(outcome.wsq->width) * outcome.wsq->height * 5;
        else  // the library refuses before it tells more than that the picture is too large
          result.limit_pixels = pixel_limit(options);
        return result;
      }
      // An input or output error is reported as a failure to open for every format; other errors
      // are reported so only for the formats in reports_failed_reads.
      result.failure = outcome.status == WK_ERR_IO || reports_failed_reads(*format) ? LoadFailure::LibraryReadFailed
                                                                                    : LoadFailure::ReadFailed;
      result.reason = QString::fromStdString(outcome.reason);
      return result;
  }
  // This refers to memory owned by the local picture, so whatever the result keeps has to be
  // copied out before the function returns.
  const wk_image &read = picture.image();
  result.image = picture_of(read);
  // The failure code stays None here. load_image_file finds the null image, marks the result Empty
  // and keeps this reason instead of its general one.
  if (result.image.isNull()) result.reason = "not enough memory for the picture";
  // A negative code means the file was not Type-8 data.
  if (outcome.type8_compression >= 0) {
    result.type8 = {outcome.type8_compression, read.width, read.height};
    result.details = ", compression = " + formats::type8_compression_names().value(outcome.type8_compression) +
                     ", depth = 1 bit";
  }
  if (read.ppi > 0) result.ppi = read.ppi;
  if (outcome.wsq) {
    // wsq_ppi takes the stated value even when it is zero or negative, since its presence is what
    // adopt_wsq_settings tests. The ppi field takes only a positive value, which then replaces the
    // one from the picture.
    result.wsq_ppi = outcome.wsq->ppi;
    if (outcome.wsq->ppi > 0) result.ppi = outcome.wsq->ppi;
    // Without a comment the optional stays unset, which differs from an empty comment: adopting
    // the result then leaves the comment in the settings as it was.
    if (read.comment != nullptr) result.wsq_comment = QString::fromUtf8(read.comment);
    result.details = QString(", depth = 8 bits, ppi = %1, comments = %2, implementation number = %3")
                         .arg(outcome.wsq->ppi)
                         .arg(result.wsq_comment.value_or(QString()))
                         .arg(outcome.wsq->software);
  }
  return result;
}

}  // namespace

void adopt_wsq_settings(const LoadResult &result, engine::WsqSettings &settings) {
  if (!result.wsq_ppi) return;  // neither a WSQ file nor a record that states one
  // The resolution is replaced whenever there is one, the comment only when the file had one.
  settings.ppi = *result.wsq_ppi;
  if (result.wsq_comment) settings.comment = result.wsq_comment->toStdString();
}

QImage picture_of(const wk_image &read) {
  // One channel maps to gray and three to colour; any other count gives a null image.
  const QImage::Format format = read.channels == 1   ? QImage::Format_Grayscale8
                                : read.channels == 3 ? QImage::Format_RGB888
                                                     : QImage::Format_Invalid;
  if (format == QImage::Format_Invalid) return {};
  QImage image(read.width, read.height, format);
  if (image.isNull()) return {};
  // Rows are copied one at a time with only their pixel bytes, because the two strides can differ.
  // QImage pads rows to a multiple of four bytes: a gray row 5 pixels wide holds 5 bytes but
  // occupies 8.
  const std::size_t row_bytes = std::size_t(read.width) * std::size_t(read.channels);
  for (int y = 0; y < read.height; ++y)
    std::memcpy(image.scanLine(y), read.pixels + std::size_t(y) * read.stride, row_bytes);
  return image;
}

// Judges by how the picture is held in memory, which need not be the depth stored in the file.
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
    // Formats not named above, such as those with 16 bits a channel in colour, end here.
    default:
      return "Unknown";
  }
}

LoadResult load_image_file(const QString &path, const LoadOptions &options) {
  const QString extension = formats::extension_of(path);
  // The lookup is made for toolkit extensions too, but only the library route uses its result.
  const wk_format *format =
      extension.isEmpty() ? nullptr : wk_format_by_extension(QFile::encodeName(extension).constData());
  LoadResult result = formats::is_toolkit_extension(extension) ? load_with_toolkit(path, extension)
                                                               : load_with_library(path, extension, format, options);
  // A failed load returns without depth or detail texts, so the code below can count on a reader
  // that reported success.
  if (!result.loaded()) return result;
  // A reader may report success and still leave no usable picture. The image is reset so that a
  // caller finds a null one with this failure.
  if (result.image.isNull() || result.image.width() == 0 || result.image.height() == 0) {
    result.failure = LoadFailure::Empty;
    if (result.reason.isEmpty()) result.reason = "the file holds no picture";
    result.image = QImage();
    return result;
  }
  // The library's pictures count as 24-bit colour, however they are kept.
  result.depth_text =
      result.route == LoadRoute::Library ? QString("24 bits") : depth_text_for(result.image);
  // Only WSQ and Type-8 files bring their own details, and those state their own depth. Any other
  // picture gets the depth text, for example ", depth = 24 bits"; the leading comma lets
  // image_info_text append it directly.
  if (result.details.isEmpty()) result.details = ", depth = " + result.depth_text;
  return result;
}

QString image_info_text(int width, int height, const QString &details) {
  // The details are joined on after the numbers are filled in, so a percent sign in them is not
  // taken for a placeholder here.
  return QString("Image info: width = %1, height = %2").arg(width).arg(height) + details;
}

QString load_failure_reason(const LoadResult &result) {
  switch (result.failure) {
    case LoadFailure::None:
      return {};
    case LoadFailure::SidecarMissing:
      return "the sidecar " + result.sidecar_path + " is missing";
    case LoadFailure::OverLimit:
      // Bytes are rounded up to whole units of 1,048,576: 5,000,000 bytes show as 5 MB, and a
      // single byte would show as 1 MB rather than 0.
      return result.needed_bytes == 0 ? QString("the picture has more than %1 pixels").arg(result.limit_pixels)
                                      : QString("the picture needs %1 MB of memory")
                                            .arg((result.needed_bytes + (1 << 20) - 1) >> 20);
    // The remaining failures carry their explanation in the reason field, which may be empty.
    default:
      return result.reason;
  }
}

QString load_failure_message(const LoadResult &result, const QString &path) {
  // The second line, when the reason is known.
  const QString reason = result.reason.isEmpty() ? QString() : "\n" + load_failure_reason(result);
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
      return "Error: failed to open image.\nMaybe image file extension in incorect." + reason;
    case LoadFailure::ToolkitReadFailed:
      return "Error: failed to open image\n" + path + "\n" + result.reason;
    case LoadFailure::NoReader:
    case LoadFailure::ReadFailed:
    case LoadFailure::Empty:
      return "Unable to load file" + reason;
    // The one failure worded as a question, so the caller has to offer an answer. Loading again
    // with a larger max_pixels is the way to act on a yes.
    case LoadFailure::OverLimit:
      if (result.needed_bytes == 0)
        return QString("The picture in\n%1\nhas more than %2 pixels. Open it anyway?")
            .arg(path)
            .arg(result.limit_pixels);
      return QString("The picture in\n%1\nneeds %2 MB of memory. Open it anyway?")
          .arg(path)
          .arg((result.needed_bytes + (1 << 20) - 1) >> 20);
  }
  // Each value of LoadFailure returns above; this serves only a value outside the enumeration.
  return {};
}

namespace {

// One byte a pixel, rows adjacent: the mean of red, green and blue.
QByteArray gray_raster(const QImage &image) {
  // Converting first lets one loop serve every source format, since each pixel of RGB32 can be
  // read as a QRgb.
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  const int width = rgb.width();
  // Left uninitialized because the loops below write each byte exactly once. The size is computed
  // in qsizetype so that a large picture does not overflow int.
  QByteArray gray(qsizetype(width) * rgb.height(), Qt::Uninitialized);
  auto *out = reinterpret_cast<unsigned char *>(gray.data());
  for (int y = 0; y < rgb.height(); ++y) {
    // Rows are fetched by scanLine, while the output pointer simply runs on, which leaves no
    // padding between rows. The division drops the remainder: 10, 20 and 31 sum to 61 and give 20.
    // A gray pixel keeps its value.
    const auto *row = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
    for (int x = 0; x < width; ++x)
      *out++ = static_cast<unsigned char>((qRed(row[x]) + qGreen(row[x]) + qBlue(row[x])) / 3);
  }
  return gray;
}

SaveResult save_with_toolkit(const QImage &image, const QString &path, const QString &extension) {
  SaveResult result;
  // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed save
  // leaves an existing file as it was.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    result.error = file.errorString();
    return result;
  }
  QImageWriter writer(&file, formats::toolkit_format_name(extension));
  if (!writer.write(image)) {
    result.error = writer.errorString();
    // Discards what was written so far, so that nothing can replace the target.
    file.cancelWriting();
    return result;
  }
  // Buffered data may fail to reach the disk only now, so the save counts as written only after
  // the commit succeeds.
  if (!file.commit()) {
    result.error = file.errorString();
    return result;
  }
  result.written = true;
  result.written_path = path;
  return result;
}

// WSQ is written with the caller's WSQ settings (the viewer's: the WSQ
// properties dialog sets them; opening a WSQ file adopts its resolution and
// comment), colour as the mean of its samples.
SaveResult save_wsq(const QImage &image, const QString &path, const engine::WsqSettings &settings) {
  SaveResult result;
  QByteArray raster = gray_raster(image);
  // This view points into the raster, which must stay alive until the encoding is done. Its stride
  // equals the width because gray_raster leaves no padding. The resolution is given as -1 here;
  // the one to write comes with the settings.
  const wk_image gray{image.width(), image.height(), 1, std::size_t(image.width()),
                      reinterpret_cast<uint8_t *>(raster.data()), -1, nullptr};
  // The whole stream is encoded in memory first, so a picture the encoder refuses fails before the
  // target file is written.
  const engine::WsqEncoding encoding = engine::encode_wsq(gray, settings);
  if (!encoding.ok()) {
    result.error = wk_status_message(encoding.status);
    return result;
  }
  const std::string target = engine::target_path_for(QFile::encodeName(path).toStdString(), wsq_format());
  const engine::WriteOutcome written = engine::write_bytes_file(target, encoding.stream);
  if (!written.ok()) {
    result.error = QString::fromStdString(written.reason);
    return result;
  }
  result.written = true;
  // Reports the target rather than the path asked for, since the two can differ by an appended
  // extension.
  result.written_path = QFile::decodeName(QByteArray::fromStdString(target));
  return result;
}

// The picture as the library takes it, without copying: one byte a pixel
// for the gray rasters given, three (red, green, blue) otherwise.
wk_image library_image(QImage &picture) {
  // The view borrows the pixels, so the picture must outlive it and must not be changed or
  // detached meanwhile. Anything that is not Grayscale8 is described as three channels, so callers
  // must pass RGB888 otherwise. The stride is Qt's row length, padding included.
  wk_image view{};
  view.width = picture.width();
  view.height = picture.height();
  view.channels = picture.format() == QImage::Format_Grayscale8 ? 1 : 3;
  view.stride = std::size_t(picture.bytesPerLine());
  view.pixels = picture.bits();
  view.ppi = -1;
  return view;
}

SaveResult save_with_library(const QImage &image, const QString &path, const wk_format *format) {
  SaveResult result;
  // Gray pictures also go out as three channels, and an alpha channel is dropped. The named local
  // keeps the pixels alive while the file is written.
  QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  const wk_image picture = library_image(rgb);
  const std::string target = engine::target_path_for(QFile::encodeName(path).toStdString(), format);
  const engine::WriteOutcome written = engine::write_picture_file(target, picture, format, {});
  if (!written.ok()) {
    result.error = QString::fromStdString(written.reason);
    return result;
  }
  result.written = true;
  result.written_path = QFile::decodeName(QByteArray::fromStdString(target));
  return result;
}

SaveResult save_type8(const QImage &image, const QString &path, int compression, const SaveOptions &options) {
  SaveResult result;
  // Recorded before any work, so a failed save still tells which compression and size were tried.
  result.type8 = {compression, image.width(), image.height()};
  QImage gray(image.width(), image.height(), QImage::Format_Grayscale8);
  if (gray.isNull()) {
    result.error = "not enough memory for the picture";
    return result;
  }
  // The raster has no padding but the rows of a QImage do, so each row is located separately: by
  // width in the raster and by scanLine in the image.
  const QByteArray raster = gray_raster(image);
  for (int y = 0; y < image.height(); ++y) {
    const auto *in = reinterpret_cast<const uchar *>(raster.constData()) + qsizetype(y) * image.width();
    // With inversion a 0 becomes 255 and any other value becomes 0, so 128 and 255 both end up
    // black. Without it the gray values are passed on unchanged.
    uchar *out = gray.scanLine(y);
    for (int x = 0; x < image.width(); ++x)
      out[x] = options.invert_type8 ? (in[x] == 0 ? 255 : 0) : in[x];
  }
  wk_write_options write_options{};
  write_options.type8_compression = compression;
  const engine::WriteOutcome written = engine::write_picture_file(
      QFile::encodeName(path).toStdString(), library_image(gray), engine::type8_format(), write_options);
  // Taken over before the success check, so the caller learns the sidecar's name after a failure
  // as well.
  result.sidecar_path = QFile::decodeName(QByteArray::fromStdString(written.sidecar_path));
  if (!written.ok()) {
    result.error = QString::fromStdString(written.reason);
    return result;
  }
  result.written = true;
  // The path was handed to the engine as given, without target_path_for, so it is reported back
  // unchanged.
  result.written_path = path;
  return result;
}

}  // namespace

SaveResult save_image_file(const QImage &image, const QString &path, int format_index,
                           const SaveOptions &options) {
  if (image.isNull()) return {false, "there is no picture to save", {}, {}, {}};
  const QString extension = formats::extension_of(path);
  // The extension outranks the index: "print.png" saved with the WSQ index is written as PNG.
  if (formats::is_toolkit_extension(extension)) return save_with_toolkit(image, path, extension);
  const formats::SaveFormat *format = formats::save_format(format_index);
  if (format == nullptr) return {false, QString("there is no save format %1").arg(format_index), {}, {}, {}};
  // Reached only when the extension is not a toolkit one, so choosing PNG for "print.dat" is
  // refused here instead of being passed to the library writer.
  if (format->format->platform_name != nullptr)
    return {false,
            "BMP, TIFF, PNG and JPEG pictures are saved only under their own extensions "
            "(.bmp, .tif, .tiff, .png, .jpg, .jpeg)",
            {}, {}, {}};
  // Only Type-8 entries have a code of 0 or more. The test precedes the general library save,
  // which has no way to pass on a compression or the inversion.
  if (format->type8_compression >= 0) return save_type8(image, path, format->type8_compression, options);
  if (format->format == wsq_format()) return save_wsq(image, path, options.wsq);
  return save_with_library(image, path, format->format);
}

QString save_failure_message(const SaveResult &result, const QString &path) {
  return "Error: failed to save image to file\n" + path + "\n" + result.error;
}

}  // namespace whorlview
