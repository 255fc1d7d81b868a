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
  // Kept in a format that paints without conversion.
  void set_picture(const QImage &picture);
  bool has_picture() const { return !picture_.isNull(); }

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  QImage picture_;
};

}  // namespace whorlview
