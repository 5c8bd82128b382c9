// The library's one sensor controller as the token control code sees it:
// device count and selection, the raw APDU exchange, and the object handed
// to the fingerprint login. The library's own edition of CCtrlOrvaneSensor
// sits behind it; unit tests put a fake in its place.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tokenctl {

class TokenDevice {
 public:
  virtual ~TokenDevice() = default;

  // Attached devices of the accepted product ids.
  virtual int deviceCount() = 0;
  // Opens device n (nothing when it is already the open one) and selects the
  // token applet; n on success, -1 otherwise.
  virtual int selectDevice(int n) = 0;
  // Forgets the open device, so the next selectDevice opens it again.
  virtual void markNotOpened() = 0;
  // After a failed exchange: closes the device's handle, which is dead, and
  // forgets it as markNotOpened does.
  virtual void dropDevice() = 0;
  // Sends one ready-made APDU; the reply keeps its status bytes. False when
  // the HID exchange failed.
  virtual bool transmitRaw(const uint8_t* apdu, size_t length, std::vector<uint8_t>& reply) = 0;
  // The CCtrlOrvaneSensor handed to BioAuthLogin.
  virtual void* loginController() = 0;
};

// Builds the controller (which opens device 0 and selects the token applet).
using TokenDeviceFactory = std::unique_ptr<TokenDevice> (*)();

// The factory the library uses; the deliverable installs the controller
// edition's factory when it is loaded, tests install fakes.
void setTokenDeviceFactory(TokenDeviceFactory factory);
std::unique_ptr<TokenDevice> makeTokenDevice();

}  // namespace tokenctl
