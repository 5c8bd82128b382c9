// C_Initialize, C_Finalize, C_GetInfo.
#include <cstring>

#include "entry/entry_frame.h"
#include "token/ck_error.h"
#include "token/qeln_cryptoki.h"

using qeln::entry::Early;
using qeln::entry::kGoOn;
using qeln::entry::ModuleLock;
using qeln::entry::runEntry;
using qeln::token::QelnCryptoki;

namespace {
// Starts, stops and describes the library. C_Initialize vets the caller's arguments before the
// shared QelnCryptoki instance is initialized, and C_Finalize unloads that instance only while it
// is loaded. C_GetInfo fills in constants and needs neither state. Its text fields have a fixed
// width with trailing blanks and no terminating zero: the 8 characters of "ORVANEID" leave 24
// blanks in a 32-byte field, and a longer text is cut at the field's end.
void padded(unsigned char* field, size_t length, const char* text) {
  memset(field, ' ', length);
  memcpy(field, text, std::min(strlen(text), length));
}

// The initialisation arguments as PKCS#11 reads them. The module locks with
// the system's own primitives and cannot use a caller's mutex functions.
// CKF_LIBRARY_CANT_CREATE_OS_THREADS is accepted: the thread the HID layer
// starts to reach the device is the module's own and never runs a caller's
// code, and the programs built on p11-kit (GnuTLS's among them) set the flag.
Early checkInitArgs(const CK_C_INITIALIZE_ARGS* args) {
  if (args == nullptr) return kGoOn;
  if (args->pReserved != nullptr) return CKR_ARGUMENTS_BAD;
  const int given = (args->CreateMutex != nullptr) + (args->DestroyMutex != nullptr) +
                    (args->LockMutex != nullptr) + (args->UnlockMutex != nullptr);
  if (given != 0 && given != 4) return CKR_ARGUMENTS_BAD;
  if (given == 4 && (args->flags & CKF_OS_LOCKING_OK) == 0) return CKR_CANT_LOCK;
  return kGoOn;
}
}  // namespace

CK_RV C_Initialize(void* initArgs) {
  if (!qeln::module::moduleUsable()) {
    qeln::base::logError("(C_Initialize) module not usable: %s",
                         qeln::module::moduleState().attachProblem.c_str());
    return CKR_GENERAL_ERROR;
  }
  return runEntry("C_Initialize", ModuleLock::Take, "end", [initArgs]() -> Early {
    // An empty optional, kGoOn, tests false and lets initialization run.
    if (Early refused = checkInitArgs(static_cast<const CK_C_INITIALIZE_ARGS*>(initArgs))) return refused;
    QelnCryptoki::instance().initialize();
    return kGoOn;
  });
}

CK_RV C_Finalize(void* reserved) {
  return runEntry("C_Finalize", ModuleLock::Take, "done", [reserved]() -> Early {
    if (reserved != nullptr) return CKR_ARGUMENTS_BAD;
    QelnCryptoki& root = QelnCryptoki::instance();
    // Leaves as an exception, so runEntry writes an error line; the plain return above does not.
    if (!root.loaded()) qeln::fail(CKR_CRYPTOKI_NOT_INITIALIZED);
    root.unload();
    return kGoOn;
  });
}

CK_RV C_GetInfo(CK_INFO* info) {
  return runEntry("C_GetInfo", ModuleLock::Skip, "done", [info]() -> Early {
    if (info == nullptr) return CKR_ARGUMENTS_BAD;
    memset(info, 0, sizeof *info);
    info->cryptokiVersion = {2, 2};
    padded(info->manufacturerID, sizeof info->manufacturerID, "ORVANEID");
    info->flags = 0;
    padded(info->libraryDescription, sizeof info->libraryDescription, "Lumora Token PKCS#11 Library");
    info->libraryVersion = {2, 0};
    return kGoOn;
  });
}
