// The frame every export stands on: the per-process binding of the device
// controller library and APDU buffers, the shared state, the handle checks,
// and the exports built so far (open, close, fingerprint login).
#pragma once
#include <cstdint>
#include <mutex>

#include "userapi/apdu.h"
#include "userapi/device_library.h"
#include "userapi/shared_state.h"

namespace userapi {

class UserApi {
 public:
  // The process's instance. `moduleAddress` lies inside this library: the
  // device controller library and the dialog helper are found beside it.
  static UserApi& instance();

  int32_t open(int32_t* handle);
  int32_t close(int32_t handle);
  int32_t loginBioAuth(int32_t handle);
  // 100 when not open, 4000 for another handle, else 0. The exports that
  // are not built yet answer kNotSupported after it.
  int32_t checkHandle(int32_t handle);
  int32_t checkOpen();

  // The current user from the device's last verification (0..2, or -1);
  // 141 when the verification result cannot be read.
  int32_t findCurrentUser(int32_t* user);

 private:
  UserApi() : channel_(device_) {}
  int32_t storeMatch(uint8_t fingerSlot);
  // The device calls of the exports need this process's own bioOpenin.
  bool bound() const { return device_.ready(); }

  std::recursive_mutex mutex_;  // one export of this process at a time
  DeviceLibrary device_;
  ApduChannel channel_;
};

}  // namespace userapi
