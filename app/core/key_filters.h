// Which key presses the viewer's number boxes accept. Keys are key codes, so
// a letter is refused with or without Shift; a refused key never reaches the
// box.
#pragma once

#include <QChar>
#include <QString>
#include <Qt>

namespace whorlview {

struct NumberBoxKey {
  int key = 0;
  Qt::KeyboardModifiers modifiers;
  QString text;  // the box's text before the key
  bool has_selection = false;
};

// The WSQ bitrate box: digits and one decimal separator, at most 5 characters.
bool bitrate_key_passes(const NumberBoxKey &press, QChar decimal_separator);
// The WSQ resolution box: digits, at most 5 characters.
bool ppi_key_passes(const NumberBoxKey &press);
// The Type-8 page's width and height boxes: digits, at most 4 characters.
bool type8_size_key_passes(const NumberBoxKey &press);
// The zoom scale box: digits and one decimal separator, fewer than 62 characters.
bool zoom_scale_key_passes(const NumberBoxKey &press, QChar decimal_separator);

}  // namespace whorlview
