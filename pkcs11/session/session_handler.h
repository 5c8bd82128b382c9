// The open sessions of one slot, in opening order, and the slot's login
// flag; moves the sessions between the public and the user states. A
// session is shared with the entry points working in it, so that one
// closed meanwhile by another thread lives on until they are done.
#pragma once
#include <memory>
#include <vector>

#include "session/session.h"

namespace qeln::session {

class SessionHandler {
 public:
  // Takes the session's state from those already open; a read-only one
  // beside an SO session: CKR_SESSION_READ_WRITE_SO_EXISTS.
  void addSession(std::unique_ptr<Session> session);
  // CKR_SESSION_CLOSED when no session has that handle.
  void removeSession(CK_SESSION_HANDLE handle);
  std::shared_ptr<Session> find(CK_SESSION_HANDLE handle) const;
  void login();
  void logout();
  bool loggedIn() const { return loggedIn_; }
  bool empty() const { return sessions_.empty(); }
  const std::vector<std::shared_ptr<Session>>& sessions() const { return sessions_; }

 private:
  std::vector<std::shared_ptr<Session>> sessions_;
  bool loggedIn_ = false;
};

}  // namespace qeln::session
