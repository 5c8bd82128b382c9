// What the prompt needs of the sensor controller it drives: start an
// identification, read the fingerprint worker's state, stop it. The
// controller edition of this library implements it; tests fake it.
#pragma once
#include <cstdint>

namespace fplogin {

struct WorkerState {
  bool busy = false;
  int mode = 0;        // 4 while an identification runs, 0 after a completed run
  int8_t result = 0;   // CTRL_RESULT of the last run; -110 while one runs
};

class LoginDevice {
 public:
  virtual ~LoginDevice() = default;
  // A controller was given and it has been opened on a device.
  virtual bool opened() const = 0;
  // FP_Certify: 0 started, -67 nothing enrolled, -78 already running, else a failure.
  virtual int startIdentify() = 0;
  virtual WorkerState worker() const = 0;
  // FP_Cancel: stop the capture on the controller's sensor, then the worker.
  virtual int cancelIdentify() = 0;
};

}  // namespace fplogin
