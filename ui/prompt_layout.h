// The fingerprint prompts' template: the picture at the left, the text
// beside it, OK and Cancel below (the fingerprint login library hides OK).
#pragma once
#include "ui/view.h"

namespace ui {

inline DialogLayout fingerPromptLayout(bool okVisible) {
  DialogLayout layout;
  layout.width = 159;
  layout.height = 57;
  layout.picture = Rect{4, 4, 0, 0};
  layout.text = Rect{59, 7, 97, 27};
  layout.buttons = {ButtonLayout{Button::Ok, "OK", Rect{64, 39, 43, 14}, okVisible},
                    ButtonLayout{Button::Cancel, "Cancel", Rect{113, 39, 43, 14}, true}};
  return layout;
}

}  // namespace ui
