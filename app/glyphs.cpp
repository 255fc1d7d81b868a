/*
 * Paints the program's icons and logo at run time, so no image files are needed. Each function
 * starts from a transparent pixmap and draws on it with antialiasing. The whorl is shared by the
 * WSQ icon, which also serves as the window icon, and the logo; it scales with the area it is
 * given, while the zoom glyphs and the arrow use fixed coordinates.
 */
#include "glyphs.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace whorlview::glyphs {

namespace {

constexpr int kGlyphSize = 24;

QPixmap blank(int width, int height) {
  QPixmap pixmap(width, height);
  // A new QPixmap has undefined content, so it must be filled before anything is painted on it.
  pixmap.fill(Qt::transparent);
  return pixmap;
}

// Nested loops around a core, as a whorl pattern looks.
void draw_whorl(QPainter &painter, const QRectF &area, const QColor &ridge) {
  // The line grows with the area but never falls below one pixel: a width of 64 gives 2.67, a
  // width of 16 gives 1 instead of 0.67.
  painter.setPen(QPen(ridge, std::max(1.0, area.width() / 24.0)));
  painter.setBrush(Qt::NoBrush);
  const QPointF centre = area.center();
  // The fifth ring has radii of 0.45 of the width and 0.5 of the height, so it touches the top and
  // bottom of the area; a sixth would leave it.
  for (int ring = 1; ring <= 5; ++ring) {
    const double rx = area.width() * 0.09 * ring;
    const double ry = area.height() * 0.1 * ring;
    painter.drawEllipse(centre, rx, ry);
  }
}

}  // namespace

QIcon window_icon() { return QIcon(wsq_icon(64)); }

QPixmap wsq_icon(int size) {
  QPixmap pixmap = blank(size, size);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(242, 238, 228));
  painter.drawRoundedRect(QRectF(1, 1, size - 2, size - 2), size / 8.0, size / 8.0);
  // Drawn after the card, which would otherwise cover the rings.
  draw_whorl(painter, QRectF(0, 0, size, size), QColor(60, 60, 60));
  return pixmap;
}

QPixmap maker_logo() {
  QPixmap pixmap = blank(160, 48);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  draw_whorl(painter, QRectF(0, 2, 44, 44), QColor(30, 80, 140));
  QFont font = painter.font();
  font.setBold(true);
  font.setPixelSize(20);
  painter.setFont(font);
  painter.setPen(QColor(30, 80, 140));
  // The text starts at x = 50, clear of the whorl, which ends before x = 44.
  painter.drawText(QRectF(50, 0, 110, 48), Qt::AlignVCenter | Qt::AlignLeft, "Tessarine");
  return pixmap;
}

QIcon zoom(Zoom kind) {
  QPainterPath glyph;   // stroked
  QPainterPath filled;  // letters
  switch (kind) {
    case Zoom::FitView:
      // A frame with four arrows pointing out.
      glyph.addRect(QRectF(6, 6, 12, 12));
      for (const QLineF &arrow : {QLineF(2, 2, 6, 6), QLineF(22, 2, 18, 6), QLineF(2, 22, 6, 18),
                                  QLineF(22, 22, 18, 18)}) {
        // moveTo begins a new subpath, so the four strokes are not joined to one another.
        glyph.moveTo(arrow.p1());
        glyph.lineTo(arrow.p2());
      }
      break;
    case Zoom::ZoomIn:
    case Zoom::ZoomOut:
      // A magnifying glass with a plus or a minus.
      glyph.addEllipse(QPointF(10, 10), 7, 7);
      // The handle begins at the rim: at 45 degrees the circle reaches 10 + 7 * 0.707 = 14.95.
      glyph.moveTo(15, 15);
      glyph.lineTo(22, 22);
      // Both kinds get this bar; zooming in adds the upright one that turns the minus into a plus.
      glyph.moveTo(6.5, 10);
      glyph.lineTo(13.5, 10);
      if (kind == Zoom::ZoomIn) {
        glyph.moveTo(10, 6.5);
        glyph.lineTo(10, 13.5);
      }
      break;
    case Zoom::OriginalSize: {
      glyph.addRect(QRectF(1, 3, 22, 18));
      QFont font;
      font.setBold(true);
      font.setPixelSize(11);
      const QRectF text = QFontMetricsF(font).boundingRect("1:1");
      // addText() takes the baseline, and the measured rectangle is relative to it. If the
      // rectangle's centre lies at y = -3, the baseline goes to 15 and the text is centred on 12.
      filled.addText(QPointF(12 - text.width() / 2, 12 - text.center().y()), font, "1:1");
      break;
    }
  }
  QPixmap pixmap = blank(kGlyphSize, kGlyphSize);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  // A light edge under the dark strokes keeps the glyphs visible over the
  // dark parts of a picture, which the panel shows through.
  painter.setPen(QPen(QColor(255, 255, 255, 230), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawPath(glyph);
  painter.drawPath(filled);
  // Half the width of the light pen, so one light pixel remains visible along each side of the
  // stroke.
  painter.setPen(QPen(QColor(40, 40, 40), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawPath(glyph);
  // The letters are filled without an outline, as a dark pen would thicken them and cover part of
  // their light edge.
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(40, 40, 40));
  painter.drawPath(filled);
  return QIcon(pixmap);
}

QIcon more_settings_arrow(bool up) {
  QPixmap pixmap = blank(16, 16);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(40, 40, 40));
  QPainterPath arrow;
  // Y grows downwards, so the upward tip has the smaller y. Both triangles fill the same box, x 3
  // to 13 and y 5 to 11, so the arrow does not shift when it flips.
  if (up) {
    arrow.moveTo(3, 11);
    arrow.lineTo(13, 11);
    arrow.lineTo(8, 5);
  } else {
    arrow.moveTo(3, 5);
    arrow.lineTo(13, 5);
    arrow.lineTo(8, 11);
  }
  arrow.closeSubpath();
  painter.drawPath(arrow);
  return QIcon(pixmap);
}

}  // namespace whorlview::glyphs
