// Physical sizes of a print: its size on the screen at actual size, and the
// length of a line measured over it, from the file's resolution in pixels
// per inch and the screen's physical dots per inch.
#pragma once

#include <QPointF>
#include <QSize>
#include <QString>

namespace whorlview {

inline constexpr double kMillimetresPerInch = 25.4;

// The size in screen pixels at which a picture of `pixels` scanned at
// `file_ppi` is as large as on paper on a screen of `screen_dpi`
// (device-independent dots per inch); each side at least 1.
QSize actual_size(const QSize &pixels, double file_ppi, double screen_dpi);

struct MeasuredLength {
  double pixels = 0;
  double millimetres = 0;  // 0 when the resolution is unknown
  double inches = 0;
};

// The length of the line from `from` to `to` (picture pixels) at `ppi`
// (0: unknown, pixels only).
MeasuredLength measure_line(const QPointF &from, const QPointF &to, double ppi);

// The status line's words for a measured line.
QString measurement_text(const MeasuredLength &length, double ppi);

// The resolution a picture file states, in pixels per inch rounded to a
// whole number; 0 when it states none.
double stated_ppi(double dots_per_metre);

}  // namespace whorlview
