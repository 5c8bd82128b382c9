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

// What a user's click on the button does; a disabled button (or one under a
// modal box) takes none.
void click(wxButton& button) {
  if (!button.IsEnabled()) return;
  wxCommandEvent event(wxEVT_BUTTON, button.GetId());
  event.SetEventObject(&button);
  button.Command(event);
}

void writeRect(std::ostream& out, const wxRect& r) { out << r.x << ' ' << r.y << ' ' << r.width << ' ' << r.height; }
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

wxWindow& TestHook::front() const {
  if (AboutBox* about = window_.aboutBox()) return *about;
  return window_;
}

void TestHook::onTick(wxTimerEvent&) {
  if (commandQueued_ || !front().IsShownOnScreen()) return;
  // The context menu and the About box also come and go by the user's input:
  // each change is reported.
  const int inFront = (window_.openMenu().empty() ? 0 : 1) | (window_.aboutBox() != nullptr ? 2 : 0);
  if (inFront != reportedInFront_) {
    reportedInFront_ = inFront;
    reportDue_ = true;
    ticksShown_ = 0;
  }
  if (reportDue_) {
    if (++ticksShown_ < kTicksBeforeReport) return;
    front().Update();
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
  // Not from inside the timer's handler: GLib runs no timer again while its
  // handler is running, so a modal box opened here would stop the hook.
  commandQueued_ = true;
  CallAfter([this, command] {
    commandQueued_ = false;
    ++done_;
    reportDue_ = true;
    ticksShown_ = 0;
    run(command);
  });
}

void TestHook::run(const std::string& command) {
  std::istringstream words(command);
  std::string verb;
  words >> verb;
  if (AboutBox* about = window_.aboutBox()) {
    // The modal box in front takes the input; the main window under it none.
    if (verb == "ok") {
      click(*about->okButton());
    } else if (verb == "cancel") {
      about->Close();
    }
    return;
  }
  if (verb == "cancel" || verb == "ok") {
    click(*window_.button(verb == "ok" ? wxID_OK : wxID_CANCEL));
  } else if (verb == "tab") {
    int tab = -1;
    words >> tab;
    if (tab >= 0 && static_cast<size_t>(tab) < window_.tabs()->GetPageCount()) window_.tabs()->SetSelection(tab);
  } else if (verb == "type" || verb == "press" || verb == "focus") {
    // A control of the page on screen: text typed into an edit, a click on
    // a button, or the keyboard focus.
    auto* panel = dynamic_cast<PagePanel*>(window_.tabs()->GetCurrentPage());
    int id = 0;
    words >> id;
    if (panel == nullptr) return;
    if (verb == "type") {
      std::string text;
      words >> std::ws;
      std::getline(words, text);
      panel->setText(id, text);
    } else if (verb == "focus") {
      if (wxWindow* control = panel->FindWindow(id)) control->SetFocus();
    } else if (wxButton* button = panel->button(id)) {
      click(*button);
    }
  } else if (verb == "menu") {
    // The entry chosen, as the context menu sends it.
    std::string id;
    words >> id;
    wxCommandEvent event(wxEVT_MENU, static_cast<int>(std::strtol(id.c_str(), nullptr, 0)));
    event.SetEventObject(&window_);
    window_.ProcessWindowEvent(event);
  }
}

void TestHook::writeState() {
  const std::string path = folder_ + "/state";
  const std::string temp = path + ".new";
  {
    std::ofstream out(temp, std::ios::trunc);
    out << done_ << ' ';
    writeRect(out, window_.GetScreenRect());
    out << ' ' << window_.tabs()->GetSelection() << '\n';
    out << "tabs";
    for (size_t i = 0; i < window_.tabs()->GetPageCount(); ++i)
      out << (i == 0 ? " " : "|") << window_.tabs()->GetPageText(i).utf8_string();
    out << '\n';
    for (int id : {wxID_OK, wxID_CANCEL}) {
      out << "button " << (id == wxID_OK ? 1 : 2) << ' ';
      writeRect(out, window_.button(id)->GetScreenRect());
      out << '\n';
    }
    const auto entries = window_.openMenu();
    if (!entries.empty()) {
      out << "menu";
      for (size_t i = 0; i < entries.size(); ++i)
        out << (i == 0 ? " " : "|") << entries[i].first << ' ' << entries[i].second;
      out << '\n';
    }
    if (AboutBox* about = window_.aboutBox()) {
      out << "about ";
      writeRect(out, about->GetScreenRect());
      out << ' ' << (about->IsModal() ? 1 : 0) << '\n';
      const wxSize icon = about->iconSize();
      out << "about-text " << about->GetTitle().utf8_string() << '|' << about->nameText().utf8_string() << '|'
          << about->versionText().utf8_string() << '|' << icon.x << 'x' << icon.y << '\n';
    }
  }
  std::rename(temp.c_str(), path.c_str());
}

}  // namespace manager
