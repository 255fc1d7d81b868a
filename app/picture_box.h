// An image control: shows its picture unscaled at its top left corner.
#pragma once

#include <QImage>
#include <QWidget>

namespace whorlview {

class PictureBox : public QWidget {
  Q_OBJECT

 public:
  explicit PictureBox(QWidget *parent = nullptr);

  const QImage &picture() const { return picture_; }
  // Colour is kept in a format that paints without conversion; gray stays
  // one byte a pixel, converted as it paints, only where it shows. Setting
  // the picture already shown again costs nothing.
  void set_picture(const QImage &picture);
  bool has_picture() const { return !picture_.isNull(); }

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  QImage picture_;
  qint64 source_key_ = 0;  // the cacheKey of the picture set last
};

}  // namespace whorlview
