/*
 * Runs a dialog on one thread by waiting on the view for a press, no longer than until the next
 * timer is due, and then calling the matching handler. Handlers act back on the loop through
 * DialogHost: they arm timers, pump input or end it, and the end takes effect once they return.
 */
#include <map>

#include "platform/clock.h"
#include "ui/dialog.h"

namespace ui {

namespace {

// Longest single wait when no timer is armed, so a dialog whose handlers
// armed nothing still sees presses promptly.
constexpr uint64_t kIdleWaitMs = 250;

class ModalLoop final : public DialogHost {
 public:
  ModalLoop(Dialog& dialog, View& view) : dialog_(dialog), view_(view) {}

  int run() {
    dialog_.onShow(*this);
    while (!ended_) {
      uint64_t now = plat::tickCount();
      uint64_t wait = kIdleWaitMs;
      // An overdue timer gives 0, not a wrapped unsigned difference: at 1000, timers due at 1100
      // and 980 make the wait 0.
      for (const auto& [id, timer] : timers_) wait = std::min(wait, timer.due > now ? timer.due - now : 0);
      if (auto press = view_.nextAction(wait)) {
        dispatch(*press);
        // Waiting presses go before timers.
        continue;
      }
      fireDueTimers();
    }
    view_.close();
    return code_;
  }

  void setMoment(const Moment& moment) override { view_.showMoment(moment); }
  int messageBox(const std::string& text, const std::string& caption, uint32_t type) override {
    return view_.messageBox(plat::MessageBoxRequest{text, caption, type});
  }
  void setTimer(int id, uint64_t periodMs) override {
    timers_[id] = Timer{periodMs, plat::tickCount() + periodMs};
  }
  void killTimer(int id) override { timers_.erase(id); }
  // Called from inside a handler, so onOk or onCancel may run nested in it.
  void pumpPendingInput() override {
    while (auto press = view_.nextAction(0)) dispatch(*press);
  }
  void endDialog(int code) override {
    // The first code stands; later calls change nothing.
    if (ended_) return;
    ended_ = true;
    code_ = code;
  }
  bool userCanCancel() const override { return view_.canCancel(); }

 private:
  struct Timer {
    uint64_t period;
    uint64_t due;
  };

  void dispatch(Button press) {
    if (ended_) return;
    if (press == Button::Ok) dialog_.onOk(*this);
    else dialog_.onCancel(*this);
  }

  void fireDueTimers() {
    uint64_t now = plat::tickCount();
    // The ids are collected first because a handler may add or erase timers, which would upset a
    // walk over the map.
    std::vector<int> due;
    for (const auto& [id, timer] : timers_)
      if (timer.due <= now) due.push_back(id);
    for (int id : due) {
      if (ended_) return;
      auto it = timers_.find(id);
      if (it == timers_.end()) continue;  // killed by an earlier handler
      // Set before the handler runs, so its own setTimer or killTimer has the last word. Missed
      // ticks are not made up: period 100, due at 1000, now 1350 gives one call and the next at
      // 1450.
      it->second.due = now + it->second.period;
      dialog_.onTimer(*this, id);
    }
  }

  Dialog& dialog_;
  View& view_;
  std::map<int, Timer> timers_;
  bool ended_ = false;
  int code_ = plat::IDCANCEL;
};

}  // namespace

int runModal(Dialog& dialog, View& view) { return ModalLoop(dialog, view).run(); }

}  // namespace ui
