// A status bar whose message, when longer than the room beside the
// permanent widgets, loses its middle rather than its end, so that what a
// line ends with (a WSQ file's loading time) stays on show; the whole
// message is the tooltip. Line breaks in a message show as spaces.
#pragma once

#include <QStatusBar>

namespace whorlview {

class StatusLine : public QStatusBar {
  Q_OBJECT

 public:
  explicit StatusLine(QWidget *parent = nullptr);

 protected:
  void paintEvent(QPaintEvent *event) override;
};

}  // namespace whorlview
