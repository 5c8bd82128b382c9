// The per-process login: a verification is remembered until logout.
#pragma once
#include <cstdint>

#include "fplogin/login_device.h"

namespace fplogin {

// 0 at once while remembered; otherwise runs the prompt on the device with
// the view chosen for this process (`moduleAddress` locates the dialog
// helper beside the library) and remembers a match.
int32_t fingerprintLogin(LoginDevice& device, const void* moduleAddress);
void fingerprintLogout();
bool loggedIn();

}  // namespace fplogin
