// The session behind a handle and the slot it was opened on, for the entry
// points that work in a session.
#pragma once
#include "pkcs11_api.h"
#include "session/session.h"
#include "token/ck_error.h"
#include "token/qeln_cryptoki.h"
#include "token/slot.h"

namespace qeln::entry {

struct Found {
  session::Session* session;
  token::Slot* slot;
};

// CKR_CRYPTOKI_NOT_INITIALIZED while not loaded, then the pool's look-up
// codes.
inline Found findSession(CK_SESSION_HANDLE handle) {
  token::QelnCryptoki& root = token::QelnCryptoki::instance();
  token::SlotController& slots = root.slotController();
  session::Session* session = root.sessionPool().getSession(handle);
  return {session, slots.getSlot(session->slotID())};
}

// The session's token; CKR_TOKEN_NOT_PRESENT for a slot without one.
inline token::Token& tokenOf(const Found& found) {
  if (found.slot->token() == nullptr) fail(CKR_TOKEN_NOT_PRESENT);
  return *found.slot->token();
}

}  // namespace qeln::entry
