// The session behind a handle and the slot it was opened on, for the entry
// points that work in a session.
#pragma once
#include <memory>

#include "pkcs11_api.h"
#include "session/session.h"
#include "token/ck_error.h"
#include "token/qeln_cryptoki.h"
#include "token/slot.h"

namespace qeln::entry {

// Both are shared with the model for the entry point's run: another thread
// may close the session or finalize the module while this one waits on the
// token.
struct Found {
  std::shared_ptr<session::Session> session;
  std::shared_ptr<token::Slot> slot;
};

// CKR_CRYPTOKI_NOT_INITIALIZED while not loaded, then the pool's look-up
// codes.
inline Found findSession(CK_SESSION_HANDLE handle) {
  token::QelnCryptoki& root = token::QelnCryptoki::instance();
  token::SlotController& slots = root.slotController();
  std::shared_ptr<session::Session> session = root.sessionPool().getSession(handle);
  std::shared_ptr<token::Slot> slot = slots.sharedSlot(session->slotID());
  return {std::move(session), std::move(slot)};
}

// The session's token; CKR_TOKEN_NOT_PRESENT for a slot without one.
inline token::Token& tokenOf(const Found& found) {
  if (found.slot->token() == nullptr) fail(CKR_TOKEN_NOT_PRESENT);
  return *found.slot->token();
}

}  // namespace qeln::entry
