// Readable failure messages for Qt values. Every test file that compares Qt
// values includes this, so that all of them print the values the same way.
#pragma once

#include <QPoint>
#include <QSize>
#include <QString>

#include <ostream>

inline void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QSize &size, std::ostream *out) {
  *out << size.width() << " x " << size.height();
}
inline void PrintTo(const QPoint &point, std::ostream *out) {
  *out << "(" << point.x() << ", " << point.y() << ")";
}
