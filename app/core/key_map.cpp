/*
 * Turns a key code and the window's state into a command, and wheel rotation into whole steps.
 * Nothing is remembered here: the unused part of a wheel turn lives in the caller's variable,
 * which has to be passed in again with the next event.
 */
#include "key_map.h"

#include <Qt>

namespace whorlview {

namespace {

constexpr int kWheelNotch = 120;

KeyAction step(StepCommand command) { return {KeyCommand::Step, command}; }

}  // namespace

KeyAction key_action(int key, bool image_page_active, bool picture_shown, bool measurement_shown) {
  // Tested ahead of the page check, which would otherwise swallow Esc on the other pages.
  if (key == Qt::Key_Escape)
    return {image_page_active && measurement_shown ? KeyCommand::ClearMeasurement : KeyCommand::Quit};
  if (!image_page_active) return {};
  switch (key) {
    case Qt::Key_O:
      return {KeyCommand::Open};
    case Qt::Key_S:
      return picture_shown ? KeyAction{KeyCommand::Save} : KeyAction{};
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return {KeyCommand::ToggleMaximized};
    case Qt::Key_F1:
    case Qt::Key_Help:
      return {KeyCommand::Help};
    case Qt::Key_Left:
    case Qt::Key_PageUp:
      return step(StepCommand::Previous);
    case Qt::Key_Right:
    case Qt::Key_PageDown:
      return step(StepCommand::Next);
    case Qt::Key_Home:
      return step(StepCommand::First);
    case Qt::Key_End:
      return step(StepCommand::Last);
    default:
      return {};
  }
}

int take_wheel_notches(int &accumulated, int angle_delta) {
  // A turn against the direction of the rest starts afresh.
  if ((accumulated > 0 && angle_delta < 0) || (accumulated < 0 && angle_delta > 0)) accumulated = 0;
  accumulated += angle_delta;
  // Division truncates towards zero, so both directions behave alike: 200 gives 1 notch and leaves
  // 80, -200 gives -1 and leaves -80.
  const int notches = accumulated / kWheelNotch;
  accumulated -= notches * kWheelNotch;
  return notches;
}

}  // namespace whorlview
