// A small stand-in for the token applet's storage side and a fake
// controller over a row of them, for driving the library in-process. Every
// APDU is logged, replies can be forced per command, and the reply mode can
// be chained (61xx + GET RESPONSE) or direct.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tokenctl/token_device.h"

namespace tokenctl_test {

using Bytes = std::vector<uint8_t>;

struct FakeApplet {
  FakeApplet();

  // Factory-state helpers.
  void setName(const std::string& name);  // TokenInfoData bytes 0..31, blank padded
  void setFciByte(size_t offset, uint8_t value) { fci.at(offset) = value; }
  // Puts a committed certificate into slot i (file, length object, list).
  void preloadCertificate(int slot, const Bytes& der, uint8_t kind);

  Bytes transmit(const Bytes& apdu);

  std::map<uint8_t, Bytes> files;    // F8xx by xx
  std::map<uint8_t, Bytes> objects;  // GET/PUT DATA objects by P2
  Bytes fci;
  bool chained = false;
  bool pinVerified = false;
  // Returns a reply to use instead of the applet's own, or nullopt.
  std::function<std::optional<Bytes>(const Bytes& apdu)> override;
  std::vector<Bytes> log;  // every APDU received, GET RESPONSE included

 private:
  Bytes run(const Bytes& apdu);
  Bytes reply(Bytes data, bool chainable);
  uint8_t currentFile_ = 0;
  Bytes pending_;
};

// What answers a device's APDUs: a FakeApplet or an emulator card; empty
// for a device that cannot be opened.
using Endpoint = std::function<Bytes(const Bytes& apdu)>;

// The fake controller: devices 0..n-1, one endpoint each.
class FakeTokenDevice : public tokenctl::TokenDevice {
 public:
  explicit FakeTokenDevice(std::vector<Endpoint> endpoints) : applets_(std::move(endpoints)) {}
  int deviceCount() override { return static_cast<int>(applets_.size()); }
  int selectDevice(int n) override;
  void markNotOpened() override { open_ = -1; }
  void dropDevice() override {
    open_ = -1;
    staleHandle_ = false;
    ++dropCount;
  }
  bool transmitRaw(const uint8_t* apdu, size_t length, Bytes& reply) override;
  void* loginController() override { return this; }

  int openDevice() const { return open_; }
  int selectCount = 0;
  int dropCount = 0;
  bool failTransport = false;
  // An unplugged device does not open; the handle it had stays dead, also
  // after it is plugged in again, until it is dropped or another is opened.
  void unplug(int n);
  void plug(int n) { unplugged_.at(static_cast<size_t>(n)) = false; }

 private:
  bool isUnplugged(int n) const { return unplugged_.at(static_cast<size_t>(n)); }
  std::vector<Endpoint> applets_;
  std::vector<bool> unplugged_ = std::vector<bool>(applets_.size(), false);
  bool staleHandle_ = false;
  int open_ = -1;
};

// The devices the next controller the library builds will see (a null
// applet: a device that does not open), and that controller once built.
void installFakeDevices(std::vector<std::shared_ptr<FakeApplet>> applets);
void installEndpoints(std::vector<Endpoint> endpoints);
FakeTokenDevice* currentFakeDevice();

// Clears every piece of library state and installs a fingerprint login that
// answers `loginResult` and counts its calls.
void resetLibrary();
extern int gLoginCalls;
extern int gLogoutCalls;
extern int gLoginResult;
extern void* gLoginController;

Bytes hex(const std::string& text);

}  // namespace tokenctl_test
