// Sessions and login: opening and closing sessions, their information, the
// user's login and logout, and the PIN change.
#include "entry/entry_frame.h"
#include "entry/session_lookup.h"
#include "module/login_events.h"
#include "platform/process.h"
#include "token/ck_error.h"
#include "token/qeln_cryptoki.h"

using namespace qeln::entry;
using qeln::token::QelnCryptoki;

namespace {

// The control library takes 32-bit PIN lengths; a longer one must not be cut
// down to a short one.
void checkPinLength(CK_ULONG length) {
  // With a 64-bit CK_ULONG, a length of 0x100000004 cut to 32 bits would read as 4 and pass for a
  // four-byte PIN. 0x7FFFFFFF is the largest value an int32_t holds and is still accepted.
  if (length > 0x7FFFFFFFu) qeln::fail(CKR_PIN_LEN_RANGE);
}

}  // namespace

CK_RV C_OpenSession(CK_SLOT_ID slotID, CK_FLAGS flags, void* application, CK_NOTIFY notify,
                    CK_SESSION_HANDLE* session) {
  return runEntry("C_OpenSession", ModuleLock::Take, "done", [&] {
    qeln::base::logDebug("(%s) CK_FLAGS : %lu", "C_OpenSession", flags);
    qeln::base::logTrace("(%s) slotID: [%lu]", "C_OpenSession", slotID);
    QelnCryptoki& root = QelnCryptoki::instance();
    qeln::token::Slot* slot = root.slotController().getSlot(slotID);
    qeln::session::SessionPool& pool = root.sessionPool();
    // An empty slot is reported before the output pointer is judged, so a call with both problems
    // gets CKR_TOKEN_NOT_PRESENT.
    if (slot->token() == nullptr) qeln::fail(CKR_TOKEN_NOT_PRESENT);
    // This has to come before openSession: otherwise the pool would hold a session whose handle
    // the caller could never learn.
    if (session == nullptr) qeln::fail(CKR_ARGUMENTS_BAD);
    *session = pool.openSession(slot, flags);
    qeln::base::logDebug("(%s) session handle : %lu", "C_OpenSession", *session);
  });
}

CK_RV C_CloseSession(CK_SESSION_HANDLE handle) {
  // The lambda returns Early, so it can end with a return code of its own as well as with kGoOn
  // for the normal path.
  return runEntry("C_CloseSession", ModuleLock::Take, "done", [&]() -> Early {
    qeln::base::logDebug("(%s) hSession: [%lu]", "C_CloseSession", handle);
    if (handle == 0) {
      qeln::base::logTrace("(%s) CKR_SESSION_HANDLE_INVALID hSession: [%lu]", "C_CloseSession", handle);
      return CKR_SESSION_HANDLE_INVALID;
    }
    const Found found = findSession(handle);
    // The handle is free before the close runs: a close that fails on the
    // token must not leave a handle that names no session.
    QelnCryptoki::instance().sessionPool().releaseHandle(handle);
    // The close works from found, which was looked up while the handle was still valid; the lookup
    // cannot be moved below the release.
    found.slot->closeSession(handle);
    return kGoOn;
  });
}

CK_RV C_CloseAllSessions(CK_SLOT_ID slotID) {
  return runEntry("C_CloseAllSessions", ModuleLock::Take, "done", [&] {
    qeln::base::logTrace("(%s) slotID: [%lu]", "C_CloseAllSessions", slotID);
    QelnCryptoki& root = QelnCryptoki::instance();
    root.slotController();
    root.sessionPool().closeAllSessions(slotID);
  });
}

CK_RV C_GetSessionInfo(CK_SESSION_HANDLE handle, CK_SESSION_INFO* info) {
  return runEntry("C_GetSessionInfo", ModuleLock::Skip, "done", [&] {
    qeln::base::logTrace("(%s) hSession: [%lu]", "C_GetSessionInfo", handle);
    const Found found = findSession(handle);
    if (info == nullptr) qeln::fail(CKR_ARGUMENTS_BAD);
    info->slotID = found.slot->slotID();
    info->state = found.session->state();
    info->flags = found.session->flags();
    info->ulDeviceError = 0;
  });
}

CK_RV C_Login(CK_SESSION_HANDLE handle, CK_USER_TYPE userType, unsigned char* pin, CK_ULONG pinLength) {
  // A program outside the system paces the user's login through its events.
  if (userType == CKU_USER) {
    // The wait comes before runEntry, so the up to 2 s it may take pass before this call takes the
    // module lock.
    qeln::base::logDebug("(%s) Step 5 Sleep", "C_Login");
    qeln::module::waitEvent("process_A2 event");
  }
  const CK_RV rv = runEntry("C_Login", ModuleLock::Take, "done", [&] {
    qeln::base::logTrace("(%s) hSession: [%lu]", "C_Login", handle);
    qeln::base::logDebug("(%s) userType : [%lu]", "C_Login", userType);
    const Found found = findSession(handle);
    checkPinLength(pinLength);
    found.slot->login(userType, pin, pinLength);
    // Reached only when login returns without throwing, so a failed login leaves the session's
    // state alone. For CKU_USER nothing is set here.
    if (userType == CKU_SO) found.session->setState(CKS_RW_SO_FUNCTIONS);
  });
  // This runs after runEntry has returned. A failed security officer login signals process_A2, the
  // event a CKU_USER login waits on above, then waits at most 2 s for process_A1. The login's own
  // result is returned whatever the events do.
  if (rv != CKR_OK && userType == CKU_SO) {
    qeln::base::logDebug("(%s) Step 4 sleep until Step5 End (%0X)", "C_Login", plat::currentThreadId());
    qeln::module::setEvent();
    qeln::module::waitEvent("process_A1 event");
  }
  return rv;
}

CK_RV C_Logout(CK_SESSION_HANDLE handle) {
  return runEntry("C_Logout", ModuleLock::Take, "done", [&] {
    qeln::base::logTrace("(%s) hSession: [%lu]", "C_Logout", handle);
    // Logout acts on the slot, not on the one session: the handle serves only to find the slot.
    findSession(handle).slot->logout();
  });
}

CK_RV C_SetPIN(CK_SESSION_HANDLE handle, unsigned char* oldPin, CK_ULONG oldLength, unsigned char* newPin,
               CK_ULONG newLength) {
  return runEntry("C_SetPIN", ModuleLock::Skip, "done", [&] {
    qeln::base::logTrace("(%s) hSession: [%lu]", "C_SetPIN", handle);
    const Found found = findSession(handle);
    // A null PIN is accepted only together with length 0: null with 0 goes on to setPin, null with
    // 4 is CKR_ARGUMENTS_BAD.
    if ((oldPin == nullptr && oldLength != 0) || (newPin == nullptr && newLength != 0)) qeln::fail(CKR_ARGUMENTS_BAD);
    // Both lengths are checked before setPin is called, so a new PIN that is too long is refused
    // before the change begins.
    checkPinLength(oldLength);
    checkPinLength(newLength);
    tokenOf(found).setPin(oldPin, oldLength, newPin, newLength);
  });
}
