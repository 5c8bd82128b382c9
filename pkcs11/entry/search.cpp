// The object search: session objects of the process first, then the
// token's, with one cursor over both.
#include "entry/entry_frame.h"
#include "entry/session_lookup.h"
#include "service/object_finder.h"
#include "token/ck_error.h"

using namespace qeln::entry;

// Runs a search over three calls that share a finder kept by the session. C_FindObjectsInit has
// the session set it up from the template, C_FindObjects may then be called repeatedly to draw
// handles in batches, and C_FindObjectsFinal has the session end the search. Only the middle call
// hands the slot to the finder, and only it takes the module mutex.
CK_RV C_FindObjectsInit(CK_SESSION_HANDLE handle, CK_ATTRIBUTE* templ, CK_ULONG count) {
  return runEntry("C_FindObjectsInit", ModuleLock::Skip, "end", [&] {
    qeln::base::logTrace("(%s) hSession: [%lu]", "C_FindObjectsInit", handle);
    const Found found = findSession(handle);
    if (templ == nullptr && count != 0) qeln::fail(CKR_ARGUMENTS_BAD);
    // A null template gets this far only with a count of 0, so the loop never indexes it.
    for (CK_ULONG i = 0; i < count; ++i)
      qeln::base::logDebug("(%s) findattr->type : %lx, length : %ld", "C_FindObjectsInit", templ[i].type,
                           static_cast<long>(templ[i].ulValueLen));
    found.session->findObjectsInit(templ, count);
  });
}

CK_RV C_FindObjects(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE* objects, CK_ULONG maximum, CK_ULONG* count) {
  return runEntry("C_FindObjects", ModuleLock::Take, "end", [&] {
    qeln::base::logTrace("(%s) hSession: [%lu]", "C_FindObjects", handle);
    const Found found = findSession(handle);
    if (count == nullptr) qeln::fail(CKR_ARGUMENTS_BAD);
    *count = 0;
    qeln::service::ObjectFinder* finder = found.session->finder();
    if (finder == nullptr) qeln::fail(CKR_OPERATION_NOT_INITIALIZED);
    const CK_ULONG n = finder->find(found.slot.get(), maximum, objects);
    qeln::base::logDebug("(%s) !! find object count: [%lu].", "C_FindObjects", n);
    *count = n;
    for (CK_ULONG i = 0; i < n; ++i)
      qeln::base::logTrace("(%s) find object handle[%lu]: [%lu].", "C_FindObjects", i, objects[i]);
  });
}

CK_RV C_FindObjectsFinal(CK_SESSION_HANDLE handle) {
  return runEntry("C_FindObjectsFinal", ModuleLock::Skip, "end", [&] {
    qeln::base::logTrace("(%s) hSession: [%lu]", "C_FindObjectsFinal", handle);
    findSession(handle).session->findObjectsFinal();
  });
}
