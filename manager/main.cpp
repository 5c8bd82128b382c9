// LumoraTokenManager: the token owner's program. One modal main window over
// the program's own sensor controller; message boxes as windows.
//
// Exit status: 0 after the main window was closed, 1 when no device is
// attached (after the message box), 2 when there is no display to show the
// window on.
#include <wx/wx.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "manager/main_dialog.h"
#include "manager/window/main_window.h"
#include "manager/window/test_hook.h"
#include "platform/message_box.h"
#include "ui/helper/wx_common.h"

namespace {

constexpr int kExitClosed = 0;
constexpr int kExitNoDevice = 1;
constexpr int kExitNoDisplay = 2;

bool hasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

class CRavelinManagerApp final : public wxApp {
 public:
  bool OnInit() override {
    // wx's own command-line parsing has nothing to offer here.
    SetAppName("LumoraTokenManager");
    plat::setMessageBoxHandler([](const plat::MessageBoxRequest& request) {
      return ui::wx::showMessageBox(wxTheApp->GetTopWindow(), request);
    });
    manager::CRavelinManagerDlg logic;
    if (!logic.OnInitDialog()) {
      exitCode_ = kExitNoDevice;
    } else {
      // The window goes before the logic it shows: its pages point at it.
      manager::MainWindow window(logic);
      SetTopWindow(&window);
      std::unique_ptr<manager::TestHook> hook(manager::TestHook::attachIfAsked(window));
      window.ShowModal();
      hook.reset();
      SetTopWindow(nullptr);
      exitCode_ = kExitClosed;
    }
    plat::setMessageBoxHandler({});
    // The program ends when its dialog does.
    return false;
  }
  int exitCode() const { return exitCode_; }

 private:
  int exitCode_ = kExitClosed;
};

}  // namespace

int main(int argc, char** argv) {
  if (!hasDisplay()) {
    std::fprintf(stderr, "LumoraTokenManager: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are not set)\n");
    return kExitNoDisplay;
  }
  auto* app = new CRavelinManagerApp;
  wxApp::SetInstance(app);
  if (!wxEntryStart(argc, argv)) {
    std::fprintf(stderr, "LumoraTokenManager: the display cannot be opened\n");
    return kExitNoDisplay;
  }
  app->CallOnInit();
  const int code = app->exitCode();
  wxEntryCleanup();
  return code;
}
