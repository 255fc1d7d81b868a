// A scroll box whose children sit on the viewport at positions relative to
// its visible area: scrolling moves them, and the scroll ranges reach from
// the origin to the right and bottom edges of the children furthest out.
#pragma once

#include <QAbstractScrollArea>

namespace whorlview {

class ScrollBox : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit ScrollBox(QWidget *parent = nullptr);

  // Call after a child was moved or resized.
  void contents_changed();

 signals:
  // The box itself (not only its visible area) changed size.
  void resized();

 protected:
  void scrollContentsBy(int dx, int dy) override;
  void resizeEvent(QResizeEvent *event) override;

 private:
  void update_ranges();

  QSize last_size_;
  bool updating_ = false;
};

}  // namespace whorlview
