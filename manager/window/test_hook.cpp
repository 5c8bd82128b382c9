#include "manager/window/test_hook.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace manager {

namespace {
constexpr int kTickMs = 40;
// Ticks the window has been on screen before it is reported: one event loop
// pass for its first drawing.
constexpr int kTicksBeforeReport = 2;

// What a user's click on the button does.
void click(wxButton& button) {
  wxCommandEvent event(wxEVT_BUTTON, button.GetId());
  event.SetEventObject(&button);
  button.Command(event);
}
}  // namespace

TestHook* TestHook::attachIfAsked(MainWindow& window) {
  const char* folder = std::getenv("LUMORA_MANAGER_TEST_HOOK");
  if (folder == nullptr || *folder == '\0') return nullptr;
  return new TestHook(window, folder);
}

TestHook::TestHook(MainWindow& window, std::string folder)
    : window_(window), folder_(std::move(folder)), timer_(this) {
  Bind(wxEVT_TIMER, &TestHook::onTick, this);
  timer_.Start(kTickMs);
}

TestHook::~TestHook() { timer_.Stop(); }

void TestHook::onTick(wxTimerEvent&) {
  if (!window_.IsShownOnScreen()) return;
  if (reportDue_) {
    if (++ticksShown_ < kTicksBeforeReport) return;
    window_.Update();
    writeState();
    reportDue_ = false;
    return;
  }
  const std::string path = folder_ + "/command";
  std::ifstream in(path);
  if (!in) return;
  std::string command;
  std::getline(in, command);
  in.close();
  std::remove(path.c_str());
  ++done_;
  reportDue_ = true;
  ticksShown_ = 0;
  run(command);
}

void TestHook::run(const std::string& command) {
  std::istringstream words(command);
  std::string verb;
  words >> verb;
  if (verb == "cancel" || verb == "ok") {
    click(*window_.button(verb == "ok" ? wxID_OK : wxID_CANCEL));
  } else if (verb == "tab") {
    int tab = -1;
    words >> tab;
    if (tab >= 0 && static_cast<size_t>(tab) < window_.tabs()->GetPageCount()) window_.tabs()->SetSelection(tab);
  } else if (verb == "type" || verb == "press") {
    // A control of the page on screen: text typed into an edit, or a click
    // on a button.
    auto* panel = dynamic_cast<PagePanel*>(window_.tabs()->GetCurrentPage());
    int id = 0;
    words >> id;
    if (panel == nullptr) return;
    if (verb == "type") {
      std::string text;
      words >> std::ws;
      std::getline(words, text);
      panel->setText(id, text);
    } else if (wxButton* button = panel->button(id)) {
      click(*button);
    }
  }
}

void TestHook::writeState() {
  const wxRect r = window_.GetScreenRect();
  const std::string path = folder_ + "/state";
  const std::string temp = path + ".new";
  {
    std::ofstream out(temp, std::ios::trunc);
    out << done_ << ' ' << r.x << ' ' << r.y << ' ' << r.width << ' ' << r.height << ' '
        << window_.tabs()->GetSelection() << '\n';
    out << "tabs";
    for (size_t i = 0; i < window_.tabs()->GetPageCount(); ++i)
      out << (i == 0 ? " " : "|") << window_.tabs()->GetPageText(i).utf8_string();
    out << '\n';
  }
  std::rename(temp.c_str(), path.c_str());
}

}  // namespace manager
