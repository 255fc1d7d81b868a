// The debug page's work without the window: a WSQ file decoded and a raster
// encoded purely in memory through Whorlkit's stream entries, the cycle count
// of the load tests, and the process's resident memory.
#pragma once

#include <whorlkit.h>

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace whorlview {

// An 8-bit gray raster, rows from the top.
struct GrayRaster {
  QByteArray pixels;  // width x height bytes
  int width = 0;
  int height = 0;

  bool empty() const { return width <= 0 || height <= 0; }
};

struct StreamDecodeResult {
  GrayRaster raster;  // empty when the file did not decode
  QString failure;
};

// Reads the whole file into memory and decodes it with wsq_decode_stream.
StreamDecodeResult decode_wsq_file_in_memory(const QString &path);

// The raster as a picture of equal red, green and blue.
QImage picture_from_gray(const GrayRaster &raster);

// Pixel (x, y) of the result is pixel (width - 1 - x, height - 1 - y) of the raster.
GrayRaster turned_half_round(const GrayRaster &raster);

// The fixed settings the round trip encodes with.
inline constexpr double kStreamBitrate = WK_WSQ_DEFAULT_BITRATE;
inline constexpr int kStreamPpi = WK_WSQ_DEFAULT_PPI;
inline constexpr const char *kStreamComment = "Tessarine";

// Encodes the raster with wsq_encode_stream and the fixed settings, and
// writes the stream beside the file and renames it, so that a failure leaves
// an existing file as it was. An empty string on success, else why not.
QString encode_raster_to_wsq_file(const GrayRaster &raster, const QString &path);

// How often the load tests open or save: the number in the text plus one (1
// when the text is not a number), never below 0.
qint64 load_test_cycles(const QString &count_text);

// The process's resident memory in KiB (VmRSS of /proc/self/status), when the
// system tells it.
std::optional<qint64> resident_memory_kib();
// " Resident memory before: X KiB, after: Y KiB." or "" when unknown.
QString resident_memory_report(std::optional<qint64> before, std::optional<qint64> after);

}  // namespace whorlview
