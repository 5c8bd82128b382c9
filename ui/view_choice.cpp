/*
 * Picks and opens the view for a dialog, trying candidates in order until one opens. An installed
 * factory comes first, then the kind forced by the environment or, unforced, the window, the
 * terminal and finally the headless view. A candidate that fails to open is destroyed before the
 * next is tried, so the caller receives one that has already been opened.
 */
#include "ui/view_choice.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/dynload.h"
#include "ui/headless_view.h"
#include "ui/helper_protocol.h"
#include "ui/scripted_view.h"
#include "ui/terminal_view.h"
#include "ui/window_view.h"

namespace ui {

namespace {

// Guards gFactory. openView holds it while the factory runs and its view opens, so neither may
// call openView or setViewFactoryForTest, which would lock it again on the same thread.
std::mutex gFactoryMutex;
ViewFactory gFactory;

bool haveDisplay() {
  const char* x = getenv("DISPLAY");
  const char* wayland = getenv("WAYLAND_DISPLAY");
  // A variable that is set but empty counts as no display.
  return (x != nullptr && *x != '\0') || (wayland != nullptr && *wayland != '\0');
}

// Forwards to a view it does not own. That view must outlive the wrapper, and destroying the
// wrapper neither closes nor deletes it.
class BorrowedView final : public View {
 public:
  explicit BorrowedView(View& view) : view_(view) {}
  bool open(const DialogLayout& layout) override { return view_.open(layout); }
  void showMoment(const Moment& moment) override { view_.showMoment(moment); }
  int messageBox(const plat::MessageBoxRequest& request) override { return view_.messageBox(request); }
  std::optional<Button> nextAction(uint64_t clockMs) override { return view_.nextAction(clockMs); }
  // Needs forwarding too: the base class's default would answer true even for a view that cannot
  // cancel.
  bool canCancel() const override { return view_.canCancel(); }
  void close() override { view_.close(); }

 private:
  View& view_;
};

}  // namespace

void setViewFactoryForTest(ViewFactory factory) {
  std::lock_guard<std::mutex> lock(gFactoryMutex);
  gFactory = std::move(factory);
}

std::unique_ptr<View> borrowedView(View& view) { return std::make_unique<BorrowedView>(view); }

std::unique_ptr<View> openView(const DialogLayout& layout, const void* moduleAddress) {
  {
    std::lock_guard<std::mutex> lock(gFactoryMutex);
    if (gFactory) {
      std::unique_ptr<View> view = gFactory();
      // A factory that returns null, or a view that fails to open, falls through to the normal
      // choice.
      if (view && view->open(layout)) return view;
    }
  }
  const char* forced = getenv("LUMORA_UI");
  std::string kind = forced != nullptr ? forced : "";
  if (kind == "scripted") {
    const char* script = getenv("LUMORA_UI_SCRIPT");
    const char* record = getenv("LUMORA_UI_RECORD");
    std::unique_ptr<View> view = ScriptedView::fromFiles(script != nullptr ? script : "", record != nullptr ? record : "");
    view->open(layout);
    return view;
  }
  if (kind.empty() || kind == "window") {
    std::string helper = plat::siblingPath(moduleAddress, helper::kHelperFileName);
    // Forcing "window" skips the display check, but a helper path is still needed.
    if ((!kind.empty() || haveDisplay()) && !helper.empty()) {
      auto view = std::make_unique<WindowView>(helper);
      if (view->open(layout)) return view;
    }
  }
  // Unforced, the terminal counts only when the user is at it: a program
  // whose stdin and stderr both go elsewhere (a test runner, a service)
  // would otherwise block on a message box nobody sees.
  bool userAtTerminal = isatty(STDIN_FILENO) || isatty(STDERR_FILENO);
  // A forced window that failed does not match here and goes on to headless; an unforced one may
  // still get the terminal.
  if (kind == "terminal" || (kind.empty() && userAtTerminal)) {
    auto view = std::make_unique<TerminalView>();
    if (view->open(layout)) return view;
  }
  auto view = std::make_unique<HeadlessView>();
  view->open(layout);
  return view;
}

}  // namespace ui
