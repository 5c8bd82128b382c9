// The process's session handles 1 to 30, each naming the slot its session
// lives in. The sessions themselves belong to their slot's handler.
#pragma once
#include <array>
#include <memory>

#include "pkcs11_api.h"
#include "session/session.h"
#include "token/slot_controller.h"

namespace qeln::session {

constexpr int kMaxSessions = 30;

class SessionPool {
 public:
  explicit SessionPool(token::SlotController* slots) : slots_(slots) {}
  virtual ~SessionPool() = default;

  // The first session of a slot opens its token (the fingerprint step); a
  // failure there leaves no handle taken and the slot without a handler.
  CK_SESSION_HANDLE openSession(token::Slot* slot, CK_FLAGS flags);
  std::shared_ptr<Session> getSession(CK_SESSION_HANDLE handle) const;
  // Frees the handle's entry; the session itself is the slot's to close.
  void releaseHandle(CK_SESSION_HANDLE handle);
  void closeAllSessions(CK_SLOT_ID slotID);

 private:
  std::array<CK_SLOT_ID, kMaxSessions> handleSlots_{};
  token::SlotController* slots_;
};

}  // namespace qeln::session
