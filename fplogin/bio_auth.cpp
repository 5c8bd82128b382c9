// The library's two exports. No exception leaves them.
#include "fplogin/bio_auth.h"

#include "fplogin/controller_device.h"
#include "fplogin/login_session.h"
#include "platform/debug_sink.h"

extern "C" {

__attribute__((visibility("default"))) int32_t BioAuthLogin(CCtrlOrvaneSensor* controller) {
  try {
    fplogin::ControllerDevice device(controller);
    return fplogin::fingerprintLogin(device, reinterpret_cast<const void*>(&BioAuthLogin));
  } catch (...) {
    plat::debugOutput("BioAuthLogin: the prompt failed\n");
    return BIOAUTH_CANCELLED;
  }
}

__attribute__((visibility("default"))) int32_t BioAuthLogout(void) {
  fplogin::fingerprintLogout();
  return 0;
}

}  // extern "C"
