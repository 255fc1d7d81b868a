/*
 * Bakes gamma, contrast, brightness and inversion into one 256-entry table, so that recolouring a
 * picture costs a single lookup per channel. The table is built first and then passed to
 * adjusted(), which returns a new image and leaves the caller's picture unchanged. The histogram
 * works on its own, counting the levels of whatever picture it is given.
 */
#include "view_adjustments.h"

#include <algorithm>
#include <cmath>

namespace whorlview {

LevelTable level_table(const ViewAdjustments &adjustments) {
  // Contrast is a slope around the middle gray: e^-2 to e^2.
  const double slope = std::exp(adjustments.contrast / 50.0);
  // Keeps the exponent 1 / gamma between 0.2 and 10, so a gamma of 0 cannot divide by zero.
  const double gamma = std::clamp(adjustments.gamma, 0.1, 5.0);
  LevelTable table{};
  for (int level = 0; level < 256; ++level) {
    // With gamma 2 and the rest neutral, level 64 becomes sqrt(64 / 255) = 0.501 and is stored as
    // 128.
    double value = std::pow(level / 255.0, 1.0 / gamma);
    value = (value - 0.5) * slope + 0.5;
    value += adjustments.brightness / 100.0;
    // Must come before the inversion and the rounding: the scaled result then fits a byte.
    value = std::clamp(value, 0.0, 1.0);
    if (adjustments.invert) value = 1.0 - value;
    table[std::size_t(level)] = static_cast<std::uint8_t>(std::lround(value * 255.0));
  }
  return table;
}

QImage adjusted(const QImage &picture, const LevelTable &table) {
  if (picture.isNull()) return {};
  if (picture.format() == QImage::Format_Grayscale8) {
    QImage result(picture.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < picture.height(); ++y) {
      const uchar *in = picture.constScanLine(y);
      uchar *out = result.scanLine(y);
      for (int x = 0; x < picture.width(); ++x) out[x] = table[in[x]];
    }
    return result;
  }
  QImage result = picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  for (int y = 0; y < result.height(); ++y) {
    // scanLine() detaches, so the writes never reach pixels still shared with the caller's
    // picture.
    auto *row = reinterpret_cast<QRgb *>(result.scanLine(y));
    for (int x = 0; x < result.width(); ++x)
      row[x] = qRgba(table[qRed(row[x])], table[qGreen(row[x])], table[qBlue(row[x])], qAlpha(row[x]));
  }
  return result;
}

std::array<std::uint64_t, 256> gray_histogram(const QImage &picture) {
  std::array<std::uint64_t, 256> counts{};
  if (picture.isNull()) return counts;
  if (picture.format() == QImage::Format_Grayscale8) {
    for (int y = 0; y < picture.height(); ++y) {
      const uchar *row = picture.constScanLine(y);
      for (int x = 0; x < picture.width(); ++x) ++counts[row[x]];
    }
    return counts;
  }
  const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < rgb.height(); ++y) {
    const auto *row = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
    for (int x = 0; x < rgb.width(); ++x) ++counts[std::size_t(qGray(row[x]))];
  }
  return counts;
}

}  // namespace whorlview
