/*
 * Forwards the prompt's calls to the sensor controller. Only opened() copes with a null pointer,
 * so it has to hold before the others are called.
 */
#include "fplogin/controller_device.h"

#include "device/controller/ctrl_orvane_sensor.h"

namespace fplogin {

bool ControllerDevice::opened() const { return controller_ != nullptr && controller_->isOpened(); }

int ControllerDevice::startIdentify() { return controller_->FP_Certify(); }

WorkerState ControllerDevice::worker() const {
  WorkerState state;
  state.busy = controller_->m_bBusy.load() != 0;
  state.mode = controller_->m_nMode.load();
  // Keeps the low byte as signed: 0xB7 becomes -73.
  state.result = static_cast<int8_t>(controller_->m_nResult.load());
  return state;
}

int ControllerDevice::cancelIdentify() { return controller_->FP_Cancel(); }

}  // namespace fplogin
