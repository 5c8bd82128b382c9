// Objects and their search: token objects (handles 1 to 35) go to the
// token, session objects (36 and above) to the process's session objects.
#include "entry/entry_frame.h"
#include "entry/session_lookup.h"
#include "service/object_finder.h"
#include "session/session_objects.h"
#include "token/ck_error.h"

using namespace qeln::entry;

namespace {

// Creates, destroys, reads and changes objects, picking the token or the session as the owner on
// each call. An existing object is routed by its handle alone: 35 goes to the slot's token, 36 to
// the session. A new object has no handle yet, so its template decides. Each entry point holds the
// module mutex and resolves the session before it looks at its other arguments, so a bad session
// handle is reported ahead of a bad template.
constexpr CK_OBJECT_HANDLE kLastTokenObject = 35;

// Names the two read-only states; every other state, the security officer's included, counts as
// writable.
bool readOnly(const qeln::session::Session& s) {
  return s.state() == CKS_RO_PUBLIC_SESSION || s.state() == CKS_RO_USER_FUNCTIONS;
}

// A token object unless the template holds CKA_TOKEN; where it does (the
// last one counts), a first value byte of 1.
bool isTokenObject(const CK_ATTRIBUTE* templ, CK_ULONG count) {
  bool token = true;
  // There is no break, so an entry of 1 followed by one of 0 gives false. A null template skips
  // the loop whatever the count and yields true.
  for (CK_ULONG i = 0; templ != nullptr && i < count; ++i) {
    if (templ[i].type != CKA_TOKEN) continue;
    // Pointer and length are tested before the byte is read. Only 1 means true; a byte of 0xFF
    // gives a session object.
    token = templ[i].pValue != nullptr && templ[i].ulValueLen >= 1 && *static_cast<const CK_BYTE*>(templ[i].pValue) == 1;
  }
  return token;
}

// Logs the address and length of a value but not its bytes, which keeps attribute contents out of
// the log. The signed cast shows the "unavailable" length, all bits set, as -1.
void logTemplate(const char* name, const CK_ATTRIBUTE* templ, CK_ULONG count) {
  for (CK_ULONG i = 0; templ != nullptr && i < count; ++i)
    qeln::base::logDebug("(%s) getattr->type : %lx, value : [%p...], length : %ld", name, templ[i].type,
                         templ[i].pValue, static_cast<long>(templ[i].ulValueLen));
}

}  // namespace

CK_RV C_CreateObject(CK_SESSION_HANDLE handle, CK_ATTRIBUTE* templ, CK_ULONG count, CK_OBJECT_HANDLE* object) {
  return runEntry("C_CreateObject", ModuleLock::Take, "end", [&]() -> Early {
    qeln::base::logTrace("(%s) hSession: [%lu]", "C_CreateObject", handle);
    const Found found = findSession(handle);
    // Checked first: nothing is created, on the token least of all, for a
    // caller who cannot be told its handle.
    if (object == nullptr) qeln::fail(CKR_ARGUMENTS_BAD);
    if (isTokenObject(templ, count)) {
      // Applies to token objects only: a read-only session may still create session objects.
      if (readOnly(*found.session)) return CKR_SESSION_READ_ONLY;
      *object = tokenOf(found).createObject(templ, count);
    } else {
      *object = found.session->createObject(templ, count);
    }
    return kGoOn;
  });
}

CK_RV C_DestroyObject(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE object) {
  return runEntry("C_DestroyObject", ModuleLock::Take, "done", [&] {
    qeln::base::logTrace("(%s) hSession: [%lu]", "C_DestroyObject", handle);
    const Found found = findSession(handle);
    // A read-only session is not refused here; the token is told whether the session may write and
    // gives the verdict itself.
    if (object <= kLastTokenObject) tokenOf(found).destroyObject(object, !readOnly(*found.session));
    else found.session->destroyObject(object);
  });
}

CK_RV C_GetAttributeValue(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE object, CK_ATTRIBUTE* templ, CK_ULONG count) {
  return runEntry("C_GetAttributeValue", ModuleLock::Take, "end", [&] {
    qeln::base::logTrace("(%s) hSession: [%lu]", "C_GetAttributeValue", handle);
    qeln::base::logTrace("(%s) hObject: [%lu]", "C_GetAttributeValue", object);
    const Found found = findSession(handle);
    // A null template passes only with a count of 0, so the calls below have no entries to read
    // through it.
    if (templ == nullptr && count != 0) qeln::fail(CKR_ARGUMENTS_BAD);
    // Logged before and after the read: the first pass shows what the caller asked for, the second
    // the lengths left by getAttrs. When getAttrs throws, the second is skipped.
    logTemplate("C_GetAttributeValue", templ, count);
    if (object <= kLastTokenObject) tokenOf(found).getAttrs(object, templ, count);
    else found.session->getAttrs(object, templ, count);
    logTemplate("C_GetAttributeValue", templ, count);
  });
}

CK_RV C_SetAttributeValue(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE object, CK_ATTRIBUTE* templ, CK_ULONG count) {
  return runEntry("C_SetAttributeValue", ModuleLock::Take, "end", [&]() -> Early {
    qeln::base::logTrace("(%s) hSession: [%lu]", "C_SetAttributeValue", handle);
    qeln::base::logTrace("(%s) hObject: [%lu]", "C_SetAttributeValue", object);
    const Found found = findSession(handle);
    if (templ == nullptr && count != 0) qeln::fail(CKR_ARGUMENTS_BAD);
    if (object <= kLastTokenObject) {
      // Comes after the template check, so a null template with a count is reported as bad
      // arguments even in a read-only session.
      if (readOnly(*found.session)) return CKR_SESSION_READ_ONLY;
      tokenOf(found).setAttrs(object, templ, count);
    } else {
      found.session->setAttrs(object, templ, count);
    }
    return kGoOn;
  });
}
