// The main window's hook for the window tests, switched on by the
// environment variable LUMORA_MANAGER_TEST_HOOK=<folder>. It drives the real
// widgets through wx events, so the test exercises what a user's click does:
//
//   <folder>/state    written (atomically) once the window is on screen and
//                     again after each command: "<commands done> <x> <y>
//                     <width> <height> <selected tab>" (the window's place on
//                     the screen for a screenshot), then "tabs " and the tab
//                     titles joined by '|'.
//   <folder>/command  written by the test (atomically), taken and removed by
//                     the hook: "cancel" or "ok" presses that button, "tab N"
//                     selects tab N as a click on it does, "type ID TEXT"
//                     puts TEXT into control ID of the page on screen and
//                     "press ID" clicks its button ID.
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
  void writeState();

  MainWindow& window_;
  std::string folder_;
  wxTimer timer_;
  int done_ = 0;
  int ticksShown_ = 0;
  bool reportDue_ = true;
};

}  // namespace manager
