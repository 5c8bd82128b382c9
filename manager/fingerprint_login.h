// The fingerprint login in front of the PIN change and the token reset: one
// binding of the user API per operation, made when the operation starts and
// released (user API handle closed, library unloaded) when it ends. The pages
// ask a binder for it, so tests put their own in.
#pragma once
#include <functional>
#include <memory>
#include <utility>

#include "device/controller/ctrl_orvane_sensor.h"

namespace manager {

class FingerprintLogin {
 public:
  virtual ~FingerprintLogin() = default;
  // True when the fingerprint login through the user API succeeded.
  virtual bool LoginWithFingerprint(CCtrlOrvaneSensor* controller) = 0;
};

// Any binding record with LoginWithFingerprint(controller), made on the spot.
template <typename Api>
class FingerprintLoginOf final : public FingerprintLogin {
 public:
  template <typename... Args>
  explicit FingerprintLoginOf(Args&&... args) : api_(std::forward<Args>(args)...) {}
  bool LoginWithFingerprint(CCtrlOrvaneSensor* controller) override { return api_.LoginWithFingerprint(controller); }

 private:
  Api api_;
};

using FingerprintLoginBinder = std::function<std::unique_ptr<FingerprintLogin>()>;

// The program's binder: CTokenApi, the user API library beside the program.
std::unique_ptr<FingerprintLogin> bindFingerprintLogin();

}  // namespace manager
