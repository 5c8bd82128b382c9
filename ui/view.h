// What a dialog's logic asks of whatever shows it: a layout to open, moments
// (a bitmap by id and a text), message boxes and the user's button presses.
// Views: scripted (tests), terminal, window (through the helper program) and
// headless; the logic is written once against this interface.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/message_box.h"

namespace ui {

// The two buttons every dialog of the system has, with the Windows command ids.
enum class Button : int { Ok = 1, Cancel = 2 };

// What the dialog shows at one moment: a picture (0 clears it) and a text.
struct Moment {
  int bitmapId = 0;
  std::string text;  // UTF-8; "\r\n" separates lines
  bool operator==(const Moment&) const = default;
};

// Positions in dialog units, as dialog templates give them. A picture whose
// width or height is 0 takes its bitmap's size.
struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

struct ButtonLayout {
  Button id = Button::Ok;
  std::string label;
  Rect rect;
  bool visible = true;
};

struct DialogLayout {
  std::string caption;
  int width = 0, height = 0;  // dialog units
  Rect picture;
  Rect text;
  std::vector<ButtonLayout> buttons;

  bool buttonVisible(Button id) const {
    for (const ButtonLayout& b : buttons)
      if (b.id == id) return b.visible;
    return false;
  }
};

class View {
 public:
  virtual ~View() = default;
  // False when this view cannot be shown here (no helper, no terminal).
  virtual bool open(const DialogLayout& layout) = 0;
  virtual void showMoment(const Moment& moment) = 0;
  // Blocks until answered; returns plat::IDOK and the like.
  virtual int messageBox(const plat::MessageBoxRequest& request) = 0;
  // The user's next press, waiting at most clockMs (clock time, so the fast
  // test clock shortens it); 0 only looks at what is already waiting.
  virtual std::optional<Button> nextAction(uint64_t clockMs) = 0;
  // Whether a user can press Cancel at all (a headless view cannot).
  virtual bool canCancel() const { return true; }
  virtual void close() = 0;
};

}  // namespace ui
