// Adjustments of the picture as shown, never of the picture itself: invert,
// brightness, contrast and gamma as one table of 256 gray levels, applied to
// the shown copy's channels; and the histogram of a picture's gray levels.
#pragma once

#include <QImage>

#include <array>
#include <cstdint>

namespace whorlview {

struct ViewAdjustments {
  bool invert = false;
  int brightness = 0;  // -100 to 100: the whole range darker to lighter
  int contrast = 0;    // -100 to 100: flatter to steeper around the middle gray
  double gamma = 1.0;  // 0.1 to 5.0: above 1 lightens the darker grays

  bool identity() const { return !invert && brightness == 0 && contrast == 0 && gamma == 1.0; }
  bool operator==(const ViewAdjustments &) const = default;
};

using LevelTable = std::array<std::uint8_t, 256>;

// Gamma first, then contrast, then brightness, then the inversion.
LevelTable level_table(const ViewAdjustments &adjustments);

// The picture with every channel passed through the table: gray pictures
// stay 8-bit gray, others become RGB32 (alpha kept as ARGB32).
QImage adjusted(const QImage &picture, const LevelTable &table);

// How many pixels have each gray level (the luminance of colour pixels).
std::array<std::uint64_t, 256> gray_histogram(const QImage &picture);

}  // namespace whorlview
