// The frame every export stands on: the per-process binding of the device
// controller library and APDU buffers, the shared state, the handle checks,
// and the exports.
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
  int32_t loginPin(int32_t handle, const uint8_t* pin);
  int32_t logoutPin(int32_t handle);
  int32_t getCertificate(int32_t handle, int32_t type, int32_t kind, uint8_t* cert, int32_t* certLength);
  int32_t getRandom(int32_t handle, int32_t type, int32_t kind, uint8_t* r);
  int32_t sign(int32_t handle, int32_t type, int32_t kind, uint8_t* out, const uint8_t* in, int32_t length);
  int32_t decrypt(int32_t handle, int32_t type, int32_t kind, uint8_t* out, const uint8_t* in, int32_t length);
  int32_t tokenInfo(int32_t handle, int32_t type, uint8_t* out);
  int32_t idn(int32_t handle, int32_t type, char* out, int32_t* length);
  int32_t csn(int32_t handle, uint8_t* out, int32_t* length);
  int32_t deviceAuth(int32_t handle, int32_t p2, const uint8_t* in, int32_t length, uint8_t* out, int32_t* outLength);
  int32_t manufacture(int32_t handle, uint8_t* out, int32_t* length);
  int32_t setUserId(uint32_t user);
  int32_t getUserId(uint32_t* user);
  // 100 when not open, 4000 for another handle, else 0.
  int32_t checkHandle(int32_t handle);
  int32_t checkOpen();

  // The current user from the device's last verification (0..2, or -1);
  // 141 when the verification result cannot be read.
  int32_t findCurrentUser(int32_t* user);

 private:
  UserApi() : channel_(device_) {}
  int32_t storeMatch(uint8_t fingerSlot);
  // findCurrentUser succeeding with a user 0..2, else kNoUser.
  int32_t requireUser(int32_t* user);
  // The PIN-login flag is set.
  bool pinLoggedIn();
  // The PIN login stands and the device's last verification matched a
  // finger; kNoPinLogin otherwise.
  int32_t checkPinLogin();
  // The entry of `type` (1 business, 2 current person) from the shared
  // directory: its bytes copied into `entry` (20 bytes).
  int32_t loadEntry(int32_t type, int32_t user, uint8_t entry[20]);
  int32_t verifyFromCache();
  int32_t readCertificate(const uint8_t* entry, int32_t type, int32_t kind, uint8_t* buffer, size_t capacity,
                          int32_t* length, uint8_t* r);
  int32_t readCertificateFile(int slot, uint8_t* buffer, size_t capacity, int32_t* length);
  int32_t readCertificateR(int slot, uint8_t* r);
  int32_t keyOperation(int slot, uint8_t* out, const uint8_t* in, int32_t length);
  int32_t answerWithResponse(uint8_t* out, size_t capacity, int32_t* length);
  // The device calls of the exports need this process's own bioOpenin.
  bool bound() const { return device_.ready(); }

  std::recursive_mutex mutex_;  // one export of this process at a time
  DeviceLibrary device_;
  ApduChannel channel_;
};

}  // namespace userapi
