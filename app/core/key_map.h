// The window's keyboard commands and the mouse wheel's steps. Keys are key
// codes, so a letter acts with or without Shift or other modifiers.
#pragma once

#include "directory_images.h"

namespace whorlview {

enum class KeyCommand { None, Quit, Open, Save, ToggleMaximized, Help, Step, ClearMeasurement };

struct KeyAction {
  KeyCommand command = KeyCommand::None;
  StepCommand step = StepCommand::Next;  // for KeyCommand::Step
};

// Esc quits from any page, except that on the Image page with a measured
// line on show it clears the line; every other command needs the Image
// page, and S a shown picture.
KeyAction key_action(int key, bool image_page_active, bool picture_shown, bool measurement_shown = false);

// Turns wheel rotation into whole notches (120 units each), keeping the
// rest for the next event: positive notches are turns away from the user
// (wheel up). Fine-grained wheels step once per notch's worth.
int take_wheel_notches(int &accumulated, int angle_delta);

}  // namespace whorlview
