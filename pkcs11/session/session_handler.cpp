#include "session_handler.h"

#include <algorithm>

#include "log/log_facade.h"
#include "token/ck_error.h"

namespace qeln::session {

void SessionHandler::addSession(std::unique_ptr<Session> session) {
  for (const auto& open : sessions_) {
    switch (open->state()) {
      case CKS_RW_SO_FUNCTIONS:
        // Thrown before the push, so the new session is destroyed and the list stays as it was.
        if (!session->readWrite()) fail(CKR_SESSION_READ_WRITE_SO_EXISTS);
        break;
      case CKS_RO_USER_FUNCTIONS:
      case CKS_RW_USER_FUNCTIONS:
        session->setState(session->readWrite() ? CKS_RW_USER_FUNCTIONS : CKS_RO_USER_FUNCTIONS);
        break;
      default:
        break;
    }
  }
  sessions_.push_back(std::move(session));
}

void SessionHandler::removeSession(CK_SESSION_HANDLE handle) {
  auto it = std::find_if(sessions_.begin(), sessions_.end(), [handle](const auto& s) { return s->handle() == handle; });
  if (it == sessions_.end()) fail(CKR_SESSION_CLOSED);
  sessions_.erase(it);
}

std::shared_ptr<Session> SessionHandler::find(CK_SESSION_HANDLE handle) const {
  for (const auto& s : sessions_)
    if (s->handle() == handle) return s;
  return nullptr;
}

void SessionHandler::login() {
  static const char* kName = "qeln::session::SessionHandler::login";
  base::logDebug("(%s) start", kName);
  // Sessions in the SO state are left as they are.
  for (const auto& s : sessions_) {
    if (s->state() == CKS_RO_PUBLIC_SESSION) s->setState(CKS_RO_USER_FUNCTIONS);
    else if (s->state() == CKS_RW_PUBLIC_SESSION) s->setState(CKS_RW_USER_FUNCTIONS);
  }
  base::logDebug("(%s) end", kName);
  loggedIn_ = true;
}

void SessionHandler::logout() {
  for (const auto& s : sessions_) {
    // SO sessions go back to CKS_RW_PUBLIC_SESSION as well, since an SO session is read/write.
    if (s->state() == CKS_RO_USER_FUNCTIONS) s->setState(CKS_RO_PUBLIC_SESSION);
    else if (s->state() == CKS_RW_USER_FUNCTIONS || s->state() == CKS_RW_SO_FUNCTIONS) s->setState(CKS_RW_PUBLIC_SESSION);
  }
  loggedIn_ = false;
}

}  // namespace qeln::session
