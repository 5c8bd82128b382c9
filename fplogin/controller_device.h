// The prompt's device: the sensor controller handed to BioAuthLogin, driven
// with this library's identify-only controller edition.
#pragma once
#include "fplogin/bio_auth.h"
#include "fplogin/login_device.h"

namespace fplogin {

class ControllerDevice final : public LoginDevice {
 public:
  explicit ControllerDevice(CCtrlOrvaneSensor* controller) : controller_(controller) {}
  bool opened() const override;
  int startIdentify() override;
  WorkerState worker() const override;
  int cancelIdentify() override;

 private:
  CCtrlOrvaneSensor* controller_;
};

}  // namespace fplogin
