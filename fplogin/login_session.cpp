/*
 * Runs the prompt modally and keeps one process-wide flag that a match sets and logout clears.
 * While it is set, login returns before it builds a prompt.
 */
#include "fplogin/login_session.h"

#include <atomic>

#include "fplogin/prompt_dialog.h"
#include "ui/view_choice.h"

namespace fplogin {

namespace {
std::atomic<bool> gLoggedIn{false};
}  // namespace

int32_t fingerprintLogin(LoginDevice& device, const void* moduleAddress) {
  if (gLoggedIn.load()) return 0;
  CViewMsgDlg prompt(device);
  std::unique_ptr<ui::View> view = ui::openView(prompt.layout(), moduleAddress);
  // Nothing ran, so this is the initial 105.
  if (!view) return prompt.result();
  if (ui::runModal(prompt, *view) == plat::IDOK) gLoggedIn.store(true);
  return prompt.result();
}

void fingerprintLogout() { gLoggedIn.store(false); }

bool loggedIn() { return gLoggedIn.load(); }

}  // namespace fplogin
