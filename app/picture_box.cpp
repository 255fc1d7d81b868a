#include "picture_box.h"

#include <QPaintEvent>
#include <QPainter>

namespace whorlview {

PictureBox::PictureBox(QWidget *parent) : QWidget(parent) {}

void PictureBox::set_picture(const QImage &picture) {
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

void PictureBox::paintEvent(QPaintEvent *event) {
  if (picture_.isNull()) return;
  QPainter painter(this);
  const QRect area = event->rect() & picture_.rect();
  painter.drawImage(area.topLeft(), picture_, area);
}

}  // namespace whorlview
