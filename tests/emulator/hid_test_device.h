// A raw hidapi handle on an emulated device for the emulator's own tests:
// writes requests as the host does and reads what comes back.
#pragma once
#include <hidapi/hidapi.h>

#include <cstdint>
#include <string>
#include <vector>

namespace emu_test {

using Bytes = std::vector<uint8_t>;

Bytes hex(const std::string& text);  // "01 05 03 09" -> bytes

class HidTestDevice {
 public:
  // Opens slot `slot` ("lumora-emu:<slot>") and learns its report size with
  // the size query, as the host does at every open.
  explicit HidTestDevice(int slot = 0);
  ~HidTestDevice();
  HidTestDevice(const HidTestDevice&) = delete;
  HidTestDevice& operator=(const HidTestDevice&) = delete;

  bool ok() const { return dev_ != nullptr; }
  int reportSize() const { return reportSize_; }
  hid_device* raw() { return dev_; }

  // Writes a command report: id 2, then `bytes` from byte 1, zero-padded.
  int write(const Bytes& bytes, size_t length = 0, uint8_t reportId = 2);
  // One report; empty after `timeoutMs` without one (or on error).
  Bytes read(int timeoutMs = 2000);
  // A command and its reply.
  Bytes request(const Bytes& bytes);
  // A command with a data-in phase: the payload (cut to the announced
  // length), or nullopt-like empty with `status` set when refused.
  Bytes receive(const Bytes& bytes, int8_t* status);
  // A command followed by a data-out phase of `payload`; the command's status.
  int8_t send(const Bytes& bytes, const Bytes& payload);

 private:
  hid_device* dev_ = nullptr;
  int reportSize_ = 0;
};

}  // namespace emu_test
