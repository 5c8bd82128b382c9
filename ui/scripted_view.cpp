/*
 * Plays the user for a dialog: presses queued beforehand are armed by the moments the dialog shows
 * and handed out through its input polls. showMoment starts a press's poll countdown and
 * nextAction runs it down, so a press comes out only after its moment was shown. Moments and
 * message boxes stay in memory, and events also go to a file when a record path is set. Opening
 * again keeps the moments, presses and counts gathered so far.
 */
#include "ui/scripted_view.h"

#include <cstdlib>
#include <fstream>

#include "platform/clock.h"
#include "ui/helper_protocol.h"

namespace ui {

ScriptedView::ScriptedView(unsigned clockSpeedup) : previousSpeedup_(plat::clockSpeedup()) {
  if (clockSpeedup != 0) plat::setClockSpeedup(clockSpeedup);
}

ScriptedView::~ScriptedView() {
  // Puts back the speed found at construction, so views whose lifetimes overlap must end in
  // reverse order of creation.
  if (plat::clockSpeedup() != previousSpeedup_) plat::setClockSpeedup(previousSpeedup_);
}

std::unique_ptr<ScriptedView> ScriptedView::fromFiles(const std::string& scriptPath, const std::string& recordPath) {
  auto view = std::make_unique<ScriptedView>(0);
  view->recordPath_ = recordPath;
  std::ifstream script(scriptPath);
  std::string line;
  while (!scriptPath.empty() && std::getline(script, line)) {
    std::vector<std::string> f = helper::decodeLine(line);
    if (f[0] == "answer" && f.size() > 1) {
      view->answerMessageBoxes(atoi(f[1].c_str()));
    } else if (f[0] == "press" && f.size() > 3) {
      Press p;
      // Any word other than "ok" means Cancel.
      p.button = f[1] == "ok" ? Button::Ok : Button::Cancel;
      p.occurrence = atoi(f[2].c_str());
      p.afterPolls = atoi(f[3].c_str());
      p.momentText = f.size() > 4 ? f[4] : "";
      view->press(std::move(p));
    }
  }
  return view;
}

void ScriptedView::record(const std::vector<std::string>& fields) const {
  if (recordPath_.empty()) return;
  // Opened and closed for each event, so the lines written so far can be read while the dialog
  // still runs.
  std::ofstream out(recordPath_, std::ios::app);
  out << helper::encodeLine(fields);
}

void ScriptedView::close() {
  closed_ = true;
  record({"close"});
}

void ScriptedView::press(Press press) {
  Pending pending;
  pending.press = std::move(press);
  presses_.push_back(std::move(pending));
}

bool ScriptedView::open(const DialogLayout& layout) {
  layout_ = layout;
  ++opened_;
  closed_ = false;
  record({"open"});
  return true;
}

void ScriptedView::showMoment(const Moment& moment) {
  moments_.push_back(moment);
  record({"moment", std::to_string(moment.bitmapId), moment.text});
  for (Pending& p : presses_) {
    if (p.done || p.pollsLeft) continue;
    if (!p.press.momentText.empty() && p.press.momentText != moment.text) continue;
    // Equality arms the press once: with occurrence 2, the first match makes seen 1 and the second
    // starts the countdown. An occurrence of 0 never arms, since seen is already 1 at the first
    // match.
    if (++p.seen == p.press.occurrence) p.pollsLeft = p.press.afterPolls;
  }
  // Runs after the loop, so a press the hook adds cannot upset the iteration; it waits for a later
  // moment.
  if (momentHook_) momentHook_(moment, moments_.size() - 1);
}

int ScriptedView::messageBox(const plat::MessageBoxRequest& request) {
  boxes_.push_back(request);
  record({"msgbox", std::to_string(request.type), request.caption, request.text});
  return boxAnswer_;
}

std::optional<Button> ScriptedView::nextAction(uint64_t clockMs) {
  for (Pending& p : presses_) {
    if (p.done || !p.pollsLeft) continue;
    // With afterPolls 1, the first poll after the moment lowers the count to 0 and the second
    // returns the button.
    if (*p.pollsLeft > 0) {
      --*p.pollsLeft;
      continue;
    }
    p.done = true;
    return p.press.button;
  }
  if (clockMs > 0) plat::sleepMs(clockMs);
  return std::nullopt;
}

std::vector<std::string> ScriptedView::momentTexts() const {
  std::vector<std::string> texts;
  for (const Moment& m : moments_) texts.push_back(m.text);
  return texts;
}

}  // namespace ui
