#include "fplogin/controller_device.h"

namespace fplogin {

// Until the controller edition is linked in, no controller counts as opened.
bool ControllerDevice::opened() const { return false; }
int ControllerDevice::startIdentify() { return -114; }
WorkerState ControllerDevice::worker() const { return WorkerState{}; }
int ControllerDevice::cancelIdentify() { return -114; }

}  // namespace fplogin
