/*
 * Keeps the scroll bars in step with child widgets that are placed directly on the viewport. A
 * resize or a call to contents_changed measures the children again, and scrolling shifts them
 * along with the viewport.
 */
#include "scroll_box.h"

#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>

namespace whorlview {

ScrollBox::ScrollBox(QWidget *parent) : QAbstractScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void ScrollBox::contents_changed() { update_ranges(); }

void ScrollBox::scrollContentsBy(int dx, int dy) { viewport()->scroll(dx, dy); }

void ScrollBox::resizeEvent(QResizeEvent *event) {
  QAbstractScrollArea::resizeEvent(event);
  update_ranges();
  // A scroll bar that appears or goes resizes only the viewport and also ends up here; comparing
  // the box's own size keeps resized() quiet then. The size is stored before the signal, so a slot
  // that causes another layout does not set it off twice.
  if (size() != last_size_) {
    last_size_ = size();
    emit resized();
  }
}

void ScrollBox::update_ranges() {
  // Showing or hiding a scroll bar resizes the viewport, which comes back here.
  if (updating_) return;
  updating_ = true;
  // New ranges can show or hide a bar, which changes the viewport and so the ranges. The loop ends
  // once the viewport keeps its size, and after three passes at the latest, so two bars cannot
  // toggle for ever.
  for (int pass = 0; pass < 3; ++pass) {
    int right = 0;
    int bottom = 0;
    for (const QObject *object : viewport()->children()) {
      const auto *child = qobject_cast<const QWidget *>(object);
      if (!child || child->isHidden()) continue;
      // Child positions shift with scrolling, so the scroll value is added back; the 1 is there
      // because QRect::right() is x + width - 1. A child at x = -30, 200 wide, with the bar at 30
      // gives 169 + 1 + 30 = 200, and a viewport 150 wide then gets the range 0 to 50.
      right = std::max(right, child->geometry().right() + 1 + horizontalScrollBar()->value());
      bottom = std::max(bottom, child->geometry().bottom() + 1 + verticalScrollBar()->value());
    }
    const QSize visible = viewport()->size();
    horizontalScrollBar()->setPageStep(visible.width());
    verticalScrollBar()->setPageStep(visible.height());
    horizontalScrollBar()->setRange(0, std::max(0, right - visible.width()));
    verticalScrollBar()->setRange(0, std::max(0, bottom - visible.height()));
    if (viewport()->size() == visible) break;
  }
  updating_ = false;
}

}  // namespace whorlview
