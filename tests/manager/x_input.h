// A user's mouse and keys on a test's private X server, through the X test
// extension: the program gets them as it gets a real click or key press
// (GTK's grabs and focus included), which events sent by the program's own
// hook would bypass.
#pragma once
#include <initializer_list>
#include <string>

struct _XDisplay;

namespace lumora::test {

class XInput {
 public:
  explicit XInput(const std::string& display);
  ~XInput();
  XInput(const XInput&) = delete;
  XInput& operator=(const XInput&) = delete;

  // False when the display cannot be opened or has no test extension.
  bool ok() const { return display_ != nullptr; }
  void moveTo(int x, int y);
  // Moves the pointer there, then presses and releases button 1 (left) to 3
  // (right).
  void click(int x, int y, unsigned button);
  // Presses the keys (X keysym names, "Shift_L", "F10") in order and
  // releases them in reverse, as a chord.
  void keys(std::initializer_list<const char*> names);

 private:
  // Every call returns once the server has taken its events.
  void sync();

  _XDisplay* display_ = nullptr;
};

}  // namespace lumora::test
