// An image control: shows its picture unscaled at its top left corner, and
// over it a measured line with its length when there is one.
#pragma once

#include <QImage>
#include <QLineF>
#include <QWidget>

#include <optional>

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
  // The measured line in this control's pixels and the words shown beside
  // its end; nothing: no line.
  void set_line(const std::optional<QLineF> &line, const QString &caption = {});
  const std::optional<QLineF> &line() const { return line_; }

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  QImage picture_;
  qint64 source_key_ = 0;  // the cacheKey of the picture set last
  std::optional<QLineF> line_;
  QString caption_;
};

}  // namespace whorlview
