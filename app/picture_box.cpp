/*
 * Paints a picture one to one at the control's origin and draws a measured line and its caption
 * over it. Setting a picture or a line only stores it and calls update(), so drawing happens in
 * paintEvent from whatever was stored last. The cache key of the source image decides whether the
 * stored copy must be made again.
 */
#include "picture_box.h"

#include <QPaintEvent>
#include <QPainter>

namespace whorlview {

PictureBox::PictureBox(QWidget *parent) : QWidget(parent) {}

void PictureBox::set_picture(const QImage &picture) {
  // The key belongs to the image handed in, not to picture_, which may be a converted copy with a
  // key of its own. A null picture goes through as well and clears the stored one.
  if (picture.isNull() || picture.cacheKey() != source_key_) {
    source_key_ = picture.cacheKey();
    if (picture.format() == QImage::Format_Grayscale8)
      picture_ = picture;
    else
      picture_ = picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                   : QImage::Format_RGB32);
  }
  update();
}

void PictureBox::set_line(const std::optional<QLineF> &line, const QString &caption) {
  line_ = line;
  caption_ = caption;
  update();
}

void PictureBox::paintEvent(QPaintEvent *event) {
  if (picture_.isNull()) return;
  QPainter painter(this);
  // Nothing is scaled, so one rectangle serves as both source and target, and only the exposed
  // part of a large picture is drawn.
  const QRect area = event->rect() & picture_.rect();
  painter.drawImage(area.topLeft(), picture_, area);
  if (!line_) return;
  // Yellow over a dark edge shows on light and dark prints alike.
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(0, 0, 0, 200), 4, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(*line_);
  painter.setPen(QPen(QColor(255, 220, 0), 2, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(*line_);
  if (caption_.isEmpty()) return;
  const QRect text = painter.fontMetrics().boundingRect(caption_).adjusted(-4, -2, 4, 2);
  // Moves the padded text box so that its top left corner lies 8 pixels right of and below the
  // line's end: an end at (100, 50) puts it at (108, 58).
  QRect box = text.translated(line_->p2().toPoint() + QPoint(8, 8) - text.topLeft());
  // Kept inside the visible part of the control.
  box.moveRight(std::min(box.right(), visibleRegion().boundingRect().right()));
  box.moveBottom(std::min(box.bottom(), visibleRegion().boundingRect().bottom()));
  painter.fillRect(box, QColor(0, 0, 0, 200));
  painter.setPen(QColor(255, 220, 0));
  painter.drawText(box, Qt::AlignCenter, caption_);
}

}  // namespace whorlview
