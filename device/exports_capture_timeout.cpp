// setCaptureTimeout: exported by SensorLink.so only (the second build has none).
#include "device/controller/export_guard.h"
#include "device/controller/sensorlink_exports.h"

extern "C" int setCaptureTimeout(int slot, unsigned int value) {
  return lumora::ctrl::withController(slot, [&](CCtrlOrvaneSensor& c) {
    if (c.m_pHidSensor == nullptr) return static_cast<int>(ECH_ERR_NOT_INITIALIZED);
    return lumora::ctrl::setCaptureTimeout(*c.m_pHidSensor, static_cast<uint16_t>(value & 0xFFFF));
  });
}
