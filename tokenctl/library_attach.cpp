// Load and unload of LumoraControl.so: binding the fingerprint login library
// beside it and installing the controller edition. dlopen cannot fail from a
// constructor, so a failed binding is kept for S_LibraryReady to report.
#include "tokenctl/controller_device.h"
#include "tokenctl/fingerprint_login.h"
#include "tokenctl/library_state.h"
#include "tokenctl/slot_reservations.h"
#include "tokenctl/token_device.h"

namespace tokenctl {
namespace {

__attribute__((constructor)) void attachLibrary() {
  try {
    installControllerEdition();
    bindFingerprintLogin(reinterpret_cast<const void*>(&attachLibrary));
  } catch (...) {
  }
}

// Deletes a remaining controller whatever its reference count, gives up the
// slots this library reserved, then lets the fingerprint login library go.
__attribute__((destructor)) void detachLibrary() {
  try {
    releaseControlState();
    closeSlotReservations();
    unbindFingerprintLogin();
  } catch (...) {
  }
}

}  // namespace
}  // namespace tokenctl
