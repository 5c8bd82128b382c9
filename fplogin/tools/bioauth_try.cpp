// lumora-bioauth-try: a fingerprint login on device 0 as the token control
// library does it: its controller opens the device, LumoraTokenAuth.so shows
// the prompt. For the demo and for trying the prompt's views by hand.
//
//   lumora-bioauth-try [--enrol] [--library PATH]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "device/controller/ctrl_orvane_sensor.h"
#include "fplogin/bio_auth.h"
#include "platform/clock.h"
#include "platform/dynload.h"

namespace {

int enrol(CCtrlOrvaneSensor& controller) {
  int result = controller.FP_Enroll();
  if (result != 0) return result;
  uint8_t slot = 0xFF;
  // Both codes mean the enrolment is still going on; any other value ends the loop, and slot is
  // printed only on 0.
  do result = controller.FP_EnrollResult(&slot);
  while (result == -110 || result == -76);
  if (result == 0) printf("enrolled fingerprint slot %d\n", slot);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  bool doEnrol = false;
  std::string library = plat::siblingPath(reinterpret_cast<const void*>(&main), "LumoraTokenAuth.so");
  // Replaces the default beside this executable; --library, parsed later, wins over both.
  if (const char* out = getenv("LUMORA_OUT")) library = std::string(out) + "/LumoraTokenAuth.so";
  for (int i = 1; i < argc; ++i) {
    // A trailing --library without a path falls through to the usage message.
    if (strcmp(argv[i], "--enrol") == 0) doEnrol = true;
    else if (strcmp(argv[i], "--library") == 0 && i + 1 < argc) library = argv[++i];
    else {
      fprintf(stderr, "usage: %s [--enrol] [--library PATH]\n", argv[0]);
      return 2;
    }
  }
  // Declared before the library object, so it is destroyed after it; login gets a pointer to it.
  CCtrlOrvaneSensor controller;
  if (!controller.isOpened()) {
    fprintf(stderr, "no token on device 0\n");
    return 1;
  }
  // An enrolment run ends here without a login, so trying the prompt takes a second run without
  // --enrol.
  if (doEnrol) {
    int result = enrol(controller);
    if (result != 0) fprintf(stderr, "enrolment failed: %d\n", result);
    return result == 0 ? 0 : 1;
  }
  plat::Library auth(library);
  auto login = auth.function<BioAuthLoginFn>("BioAuthLogin");
  auto logout = auth.function<BioAuthLogoutFn>("BioAuthLogout");
  if (login == nullptr || logout == nullptr) {
    fprintf(stderr, "cannot bind BioAuthLogin/BioAuthLogout in %s: %s\n", library.c_str(), auth.error().c_str());
    return 1;
  }
  int32_t first = login(&controller);
  printf("BioAuthLogin: %d\n", first);
  // Has to come before the logout, which clears the remembered match that lets this call return 0
  // without a prompt.
  if (first == 0) printf("BioAuthLogin again (remembered): %d\n", login(&controller));
  printf("BioAuthLogout: %d\n", logout());
  // Exit codes: 0 verified, 1 no token, failed enrolment or failed binding, 2 usage, 3 login not
  // verified.
  return first == 0 ? 0 : 3;
}
