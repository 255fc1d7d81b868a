// Small helpers for building the window's components with their names.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QString>

namespace whorlview {

// Creates a widget under the given parent, which owns and deletes it by Qt's rules, and sets its
// object name; the button and label variants build on this and add the caption.
template <typename Widget>
Widget *named(QWidget *parent, const char *name) {
  auto *widget = new Widget(parent);
  widget->setObjectName(name);
  return widget;
}

inline QPushButton *button(QWidget *parent, const char *name, const QString &caption) {
  auto *widget = named<QPushButton>(parent, name);
  widget->setText(caption);
  return widget;
}

inline QLabel *label(QWidget *parent, const char *name, const QString &caption) {
  auto *widget = named<QLabel>(parent, name);
  widget->setText(caption);
  return widget;
}

}  // namespace whorlview
