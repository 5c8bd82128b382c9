/*
 * Puts the sensor controller behind the TokenDevice interface. installControllerEdition only
 * registers a factory; a ControllerDevice is made when that factory runs, and it owns one
 * controller for its whole life. Selecting or forgetting a device acts on the controller, while
 * exchanges go to the HID sensor the controller points to, which may be null and is checked before
 * use.
 */
#include "tokenctl/controller_device.h"

#include <memory>

#include "device/controller/ctrl_orvane_sensor.h"
#include "device/hid/hid_edition.h"
#include "device/hid/orvane_hid_sensor.h"
#include "tokenctl/token_device.h"

namespace tokenctl {
namespace {

// TOOL_TransmitRaw hands the reply on with its status bytes, as the earlier
// HID edition delivers it.
static_assert(HidEdition::kReplyLengthHasStatus, "the token control library carries the earlier HID edition");

class ControllerDevice : public TokenDevice {
 public:
  // Constructing the controller opens device 0 and selects the token applet.
  ControllerDevice() : controller_(std::make_unique<CCtrlOrvaneSensor>()) {}

  int deviceCount() override {
    return controller_->m_pHidSensor != nullptr ? COrvaneHidSensor::getDeviceCount() : 0;
  }

  int selectDevice(int n) override { return controller_->selectDevice(n); }

  // Resets only the controller's own record of the open device; the HID handle stays as it is, and
  // closing it is dropDevice's part.
  void markNotOpened() override {
    controller_->m_bOpened = 0;
    controller_->m_nDeviceIndex = -1;
  }

  // The record is reset even without a sensor, so the controller never goes on reporting an open
  // device after a drop.
  void dropDevice() override {
    if (controller_->m_pHidSensor != nullptr) controller_->m_pHidSensor->Close();
    markNotOpened();
  }

  bool transmitRaw(const uint8_t* apdu, size_t length, std::vector<uint8_t>& reply) override {
    COrvaneHidSensor* sensor = controller_->m_pHidSensor;
    if (sensor == nullptr) return false;
    uint8_t* data = nullptr;
    int dataLength = 0;
    const int result = sensor->TransmitRawAPDU(apdu, static_cast<int>(length), &data, &dataLength);
    // An empty reply counts as valid even with a null pointer; a positive length with a null
    // pointer does not, since assign would read through it. On failure `reply` keeps its old
    // contents.
    const bool valid = result == 0 && dataLength >= 0 && (dataLength == 0 || data != nullptr);
    if (valid) reply.assign(data, data + dataLength);
    sensor->WipeReceivedData();  // the caller holds the only copy now
    return valid;
  }

  // The pointer is only lent: the controller is destroyed with this object.
  void* loginController() override { return controller_.get(); }

 private:
  std::unique_ptr<CCtrlOrvaneSensor> controller_;
};

std::unique_ptr<TokenDevice> makeControllerDevice() { return std::make_unique<ControllerDevice>(); }

}  // namespace

void installControllerEdition() { setTokenDeviceFactory(&makeControllerDevice); }

}  // namespace tokenctl
