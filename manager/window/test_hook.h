// The main window's hook for the window tests, switched on by the
// environment variable LUMORA_MANAGER_TEST_HOOK=<folder>. It drives the real
// widgets through wx events, so the test exercises what a user's click does:
//
//   <folder>/state    written (atomically) once the window is on screen,
//                     again after each command and whenever the context menu
//                     or the About box comes or goes: "<commands done> <x>
//                     <y> <width> <height> <selected tab>" (the window's
//                     place on the screen for a screenshot), then "tabs " and
//                     the tab titles joined by '|', then "button <id> <x>
//                     <y> <width> <height>" for OK (1) and Cancel (2). While
//                     the context menu is on screen a line "menu " with its
//                     entries ("<id> <text>" joined by '|'); while the About
//                     box is, "about <x> <y> <width> <height> <modal 0|1>"
//                     and "about-text " with its caption, its two texts and
//                     its icon's size ("48x48") joined by '|'.
//   <folder>/command  written by the test (atomically), taken and removed by
//                     the hook: "cancel" or "ok" presses that button, "tab N"
//                     selects tab N as a click on it does, "type ID TEXT"
//                     puts TEXT into control ID of the page on screen,
//                     "press ID" clicks its button ID, "focus ID" gives it
//                     the keyboard focus, and "menu ID" (decimal or 0x hex)
//                     chooses entry ID of the context menu. While the About
//                     box is in front, "ok" presses its "확인", "cancel" is
//                     its close box, and every other command is lost on the
//                     main window under it, as a click there is.
//
// A command runs from the event loop, not from the hook's timer, so one that
// opens a modal box is reported done once the box is on screen, and the next
// command reaches that box.
#pragma once
#include <wx/wx.h>

#include <string>

#include "manager/window/main_window.h"

namespace manager {

class TestHook final : public wxEvtHandler {
 public:
  // nullptr when the environment does not ask for the hook.
  static TestHook* attachIfAsked(MainWindow& window);
  ~TestHook() override;

 private:
  TestHook(MainWindow& window, std::string folder);
  void onTick(wxTimerEvent& event);
  void run(const std::string& command);
  // The window that takes the user's input: the About box while it is
  // shown, else the main window.
  wxWindow& front() const;
  void writeState();

  MainWindow& window_;
  std::string folder_;
  wxTimer timer_;
  int done_ = 0;
  int ticksShown_ = 0;
  bool reportDue_ = true;
  bool commandQueued_ = false;
  int reportedInFront_ = 0;  // bit 0 the context menu, bit 1 the About box
};

}  // namespace manager
