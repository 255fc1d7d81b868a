/*
 * Paints the status bar's panel and message itself in place of QStatusBar's own painting,
 * shortening the message to the room that is free. The tooltip follows the message through
 * messageChanged.
 */
#include "status_line.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>

namespace whorlview {

StatusLine::StatusLine(QWidget *parent) : QStatusBar(parent) {
  connect(this, &QStatusBar::messageChanged, this, [this](const QString &message) { setToolTip(message); });
}

void StatusLine::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  QStyleOption option;
  option.initFrom(this);
  // The base class's paintEvent is not called, as it would draw the unshortened message too, so
  // the panel has to be drawn here.
  style()->drawPrimitive(QStyle::PE_PanelStatusBar, &option, &painter, this);
  QString message = currentMessage();
  if (message.isEmpty()) return;
  // The permanent widgets paint themselves on the right.
  int right = width() - 4;
  // The text ends 4 pixels before the leftmost visible child. In a bar 400 wide with a child at x
  // = 300, right goes from 396 to 296 and the text gets 292 pixels.
  for (const QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
    if (child->isVisible()) right = std::min(right, child->x() - 4);
  const QRect area(4, 0, std::max(0, right - 4), height());
  // Done before the text is measured, so that the shortened text and the drawn one agree.
  message.replace('\n', ' ');
  painter.setPen(palette().windowText().color());
  painter.drawText(area, Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine,
                   fontMetrics().elidedText(message, Qt::ElideMiddle, area.width()));
}

}  // namespace whorlview
