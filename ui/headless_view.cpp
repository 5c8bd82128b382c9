/*
 * Lets a dialog run on its timers alone: opening succeeds, and waiting for a press just lets the
 * time pass.
 */
#include "ui/headless_view.h"

#include "platform/clock.h"
#include "platform/debug_sink.h"

namespace ui {

bool HeadlessView::open(const DialogLayout&) { return true; }

void HeadlessView::showMoment(const Moment& moment) {
  plat::debugPrintf("[dialog] %s\n", moment.text.c_str());
}

int HeadlessView::messageBox(const plat::MessageBoxRequest& request) {
  return plat::messageBox(request.text, request.caption, request.type);
}

std::optional<Button> HeadlessView::nextAction(uint64_t clockMs) {
  // Sleeping the whole wait keeps the modal loop from spinning until its next timer is due.
  if (clockMs > 0) plat::sleepMs(clockMs);
  return std::nullopt;
}

}  // namespace ui
