// The library's one application object.
#include <new>

#include "device/controller/paxel_manager_app.h"

namespace {
CLumoraPaxelManagerApp theApp;
}  // namespace

CLumoraPaxelManagerApp::CLumoraPaxelManagerApp() {
  for (auto& slot : slots_) slot.reset(new (std::nothrow) CCtrlOrvaneSensor());
  InitInstance();
}

// unique_ptr runs each controller's destructor: worker stopped and joined,
// sensor object (and its I/O thread) gone.
CLumoraPaxelManagerApp::~CLumoraPaxelManagerApp() = default;

CCtrlOrvaneSensor* CLumoraPaxelManagerApp::controller(int slot) const {
  if (slot < 0 || slot >= kDeviceSlotCount) return nullptr;
  return slots_[static_cast<size_t>(slot)].get();
}

CLumoraPaxelManagerApp& CLumoraPaxelManagerApp::instance() { return theApp; }
