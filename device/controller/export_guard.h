// The barrier every C export of the device controller library runs inside:
// the slot is looked up (out of range -> ECH_ERR_INVALID_PARAMETER, no
// controller -> ECH_ERR_NOT_INITIALIZED) and no exception leaves the library.
#pragma once
#include "device/controller/ctrl_hid.h"
#include "device/controller/paxel_manager_app.h"

namespace lumora::ctrl {

template <typename Body>
int withController(int slot, Body body) noexcept {
  try {
    if (slot < 0 || slot >= kDeviceSlotCount) return ECH_ERR_INVALID_PARAMETER;
    CCtrlOrvaneSensor* controller = CLumoraPaxelManagerApp::instance().controller(slot);
    if (controller == nullptr) return ECH_ERR_NOT_INITIALIZED;
    return body(*controller);
  } catch (...) {
    return ECH_ERR_GENERAL;
  }
}

}  // namespace lumora::ctrl
