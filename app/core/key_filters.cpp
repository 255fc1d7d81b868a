/*
 * Decides whether a number box takes a key press, from the key code, the modifiers and the text in
 * the box before the press. The filters hold no state. They let editing keys through before they
 * test the length, since Backspace has to work in a full box, and judge digits and separators
 * last.
 */
#include "key_filters.h"

namespace whorlview {

namespace {

bool is_digit_key(int key) { return key >= Qt::Key_0 && key <= Qt::Key_9; }

bool is_keypad_decimal(const NumberBoxKey &press) {
  return press.modifiers.testFlag(Qt::KeypadModifier) &&
         (press.key == Qt::Key_Period || press.key == Qt::Key_Comma);
}

// Editing keys the WSQ dialog's and the Type-8 page's boxes always let through.
bool is_editing_key(int key) {
  switch (key) {
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Tab:
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
    case Qt::Key_Left:
    case Qt::Key_Right:
      return true;
    default:
      return false;
  }
}

bool box_is_full(const NumberBoxKey &press, qsizetype limit) {
  // A selection makes room even at the limit, because the typed character replaces it.
  return press.text.size() >= limit && !press.has_selection;
}

}  // namespace

bool bitrate_key_passes(const NumberBoxKey &press, QChar decimal_separator) {
  if (is_editing_key(press.key)) return true;
  // The separator counts towards the five characters, so "12.34" is full.
  if (box_is_full(press, 5)) return false;
  if (is_digit_key(press.key)) return true;
  if (press.key == Qt::Key_Period || is_keypad_decimal(press))
    return decimal_separator == QLatin1Char('.') && !press.text.contains(QLatin1Char('.'));
  if (press.key == Qt::Key_Comma)
    return decimal_separator == QLatin1Char(',') && !press.text.contains(QLatin1Char(','));
  return false;
}

bool ppi_key_passes(const NumberBoxKey &press) {
  if (is_editing_key(press.key)) return true;
  if (box_is_full(press, 5)) return false;
  return is_digit_key(press.key);
}

bool type8_size_key_passes(const NumberBoxKey &press) {
  if (is_editing_key(press.key)) return true;
  if (box_is_full(press, 4)) return false;
  return is_digit_key(press.key);
}

bool zoom_scale_key_passes(const NumberBoxKey &press, QChar decimal_separator) {
  switch (press.key) {
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return true;
    default:
      break;
  }
  // The size is the one before the press: at 61 characters another digit passes, at 62 none does.
  if (press.text.size() >= 62) return false;
  // Has to precede the two separator tests, which look at the key code alone and would let the
  // keypad's decimal key through.
  if (is_keypad_decimal(press)) return false;
  if (press.key == Qt::Key_Period)
    return decimal_separator == QLatin1Char('.') && !press.text.contains(QLatin1Char('.'));
  if (press.key == Qt::Key_Comma)
    return decimal_separator == QLatin1Char(',') && !press.text.contains(QLatin1Char(','));
  return is_digit_key(press.key);
}

}  // namespace whorlview
