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

class TokenApiBinding {
 public:
  virtual ~TokenApiBinding() = default;
  // True when the fingerprint login through the user API succeeded.
  virtual bool LoginWithFingerprint(CCtrlOrvaneSensor* controller) = 0;
};

// Any binding record with LoginWithFingerprint(controller), made on the spot.
template <typename Api>
class TokenApiBindingOf final : public TokenApiBinding {
 public:
  template <typename... Args>
  explicit TokenApiBindingOf(Args&&... args) : api_(std::forward<Args>(args)...) {}
  bool LoginWithFingerprint(CCtrlOrvaneSensor* controller) override { return api_.LoginWithFingerprint(controller); }

 private:
  Api api_;
};

using TokenApiBinder = std::function<std::unique_ptr<TokenApiBinding>()>;

// The program's binder: the user API library beside the program.
std::unique_ptr<TokenApiBinding> bindTokenApi();

}  // namespace manager
