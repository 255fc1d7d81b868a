/*
 * Converts between pixels and physical lengths by way of the resolution. A measured line does not
 * carry its resolution, so measurement_text has to be given the same ppi that measure_line got, or
 * its words and figures disagree.
 */
#include "print_scale.h"

#include <algorithm>
#include <cmath>

namespace whorlview {

QSize actual_size(const QSize &pixels, double file_ppi, double screen_dpi) {
  // file_ppi is a divisor and has to be above zero. A side of 1000 pixels at 500 ppi on a 96 dpi
  // screen becomes 192.
  const double scale = screen_dpi / file_ppi;
  const auto side = [scale](int length) { return std::max(1, static_cast<int>(std::lround(length * scale))); };
  return {side(pixels.width()), side(pixels.height())};
}

MeasuredLength measure_line(const QPointF &from, const QPointF &to, double ppi) {
  MeasuredLength length;
  length.pixels = std::hypot(to.x() - from.x(), to.y() - from.y());
  if (ppi > 0) {
    length.inches = length.pixels / ppi;
    length.millimetres = length.inches * kMillimetresPerInch;
  }
  return length;
}

QString measurement_text(const MeasuredLength &length, double ppi) {
  const QString pixels = QString("Length: %1 pixels").arg(length.pixels, 0, 'f', 1);
  if (ppi <= 0) return pixels + " (the file gives no resolution for millimetres and inches)";
  return pixels + QString(", %1 mm, %2 in at %3 ppi")
                      .arg(length.millimetres, 0, 'f', 2)
                      .arg(length.inches, 0, 'f', 3)
                      .arg(ppi, 0, 'g', 6);
}

double stated_ppi(double dots_per_metre) {
  // Whole dots per metre rarely match a whole ppi: 19685 gives 499.999, which rounds to 500.
  return dots_per_metre > 0 ? std::round(dots_per_metre * kMillimetresPerInch / 1000.0) : 0;
}

}  // namespace whorlview
