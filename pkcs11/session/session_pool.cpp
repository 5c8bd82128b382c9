#include "session_pool.h"

#include <memory>

#include "session/session_handler.h"
#include "token/ck_error.h"

namespace qeln::session {

CK_SESSION_HANDLE SessionPool::openSession(token::Slot* slot, CK_FLAGS flags) {
  auto session = std::make_unique<Session>(slot->slotID(), flags);
  int index = 0;
  while (index < kMaxSessions && handleSlots_[index] != 0) ++index;
  if (index == kMaxSessions) fail(CKR_SESSION_COUNT);
  // Index 0 becomes handle 1, because PKCS#11 keeps handle 0 as the invalid one.
  const CK_SESSION_HANDLE handle = static_cast<CK_SESSION_HANDLE>(index) + 1;
  session->setHandle(handle);
  handleSlots_[index] = slot->slotID();

  const bool firstSession = slot->sessionHandler() == nullptr;
  try {
    if (firstSession) {
      slot->attachSessionHandler(std::make_unique<SessionHandler>());
      if (slot->token() == nullptr) fail(CKR_TOKEN_NOT_PRESENT);
      slot->token()->openSession();
    }
    slot->sessionHandler()->addSession(std::move(session));
  } catch (...) {
    handleSlots_[index] = 0;
    // Only a handler attached by this call is taken off again; one that was already there still
    // holds the slot's other sessions.
    if (firstSession) slot->detachSessionHandler();
    throw;
  }
  return handle;
}

std::shared_ptr<Session> SessionPool::getSession(CK_SESSION_HANDLE handle) const {
  if (handle < 1 || handle > kMaxSessions || handleSlots_[handle - 1] == 0) fail(CKR_SESSION_HANDLE_INVALID);
  token::Slot* slot = slots_->getSlot(handleSlots_[handle - 1]);
  if (slot == nullptr) fail(CKR_SESSION_HANDLE_INVALID);
  return slot->getSession(handle);
}

void SessionPool::releaseHandle(CK_SESSION_HANDLE handle) {
  if (handle >= 1 && handle <= kMaxSessions) handleSlots_[handle - 1] = 0;
}

void SessionPool::closeAllSessions(CK_SLOT_ID slotID) {
  if (slotID == 0) fail(CKR_SLOT_ID_INVALID);
  for (int i = 0; i < kMaxSessions; ++i) {
    if (handleSlots_[i] != slotID) continue;
    try {
      token::Slot* slot = slots_->getSlot(slotID);
      if (slot == nullptr) fail(CKR_SLOT_ID_INVALID);
      // Free first: a close that fails on the token has still taken the
      // session off its slot, and the handle would name nothing.
      handleSlots_[i] = 0;
      slot->closeSession(static_cast<CK_SESSION_HANDLE>(i) + 1);
    } catch (CK_RV rv) {
      // These three codes end the loop. Other failures are swallowed so that the slot's remaining
      // sessions still get their close.
      if (rv == CKR_HOST_MEMORY || rv == CKR_GENERAL_ERROR || rv == CKR_SESSION_CLOSED) throw;
    }
  }
}

}  // namespace qeln::session
