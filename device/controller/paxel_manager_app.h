// The device controller library's application object: four sensor
// controllers, one per device slot, made when the library is loaded and
// destroyed (workers joined) when it is unloaded.
#pragma once
#include <array>
#include <memory>

#include "device/controller/ctrl_orvane_sensor.h"

inline constexpr int kDeviceSlotCount = 4;

class CLumoraPaxelManagerApp {
 public:
  CLumoraPaxelManagerApp();
  ~CLumoraPaxelManagerApp();
  CLumoraPaxelManagerApp(const CLumoraPaxelManagerApp&) = delete;
  CLumoraPaxelManagerApp& operator=(const CLumoraPaxelManagerApp&) = delete;

  bool InitInstance() { return true; }
  // The controller of a slot; null for a slot outside 0..3 or one whose
  // controller could not be made.
  CCtrlOrvaneSensor* controller(int slot) const;

  static CLumoraPaxelManagerApp& instance();

 private:
  std::array<std::unique_ptr<CCtrlOrvaneSensor>, kDeviceSlotCount> slots_;
};
