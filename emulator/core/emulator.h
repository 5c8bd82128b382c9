// The token emulator's core: four device slots, the table of open handles,
// timers on the platform clock, the test controls and the persistent state.
// Single-threaded: the daemon (or an in-process test) drives it.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "emulator/core/device.h"
#include "emulator/core/trace.h"

namespace emu {

constexpr int kSlotCount = 4;

struct DeviceEntry {
  int slot;
  uint16_t vendorId;
  uint16_t productId;
  std::string path;    // "lumora-emu:<slot>"
  std::string serial;  // "EMU-<slot>"
};

struct ControlAnswer {
  bool ok = false;
  std::string text;  // the output on success, the reason otherwise
};

class Emulator {
 public:
  using InputSink = std::function<void(HandleId, std::vector<uint8_t>)>;
  using GoneSink = std::function<void(HandleId)>;

  // Factory state: slot 0 plugged (product 0x0420, 64-byte reports), the
  // other three unplugged.
  Emulator();
  ~Emulator();

  void setSinks(InputSink input, GoneSink gone);
  Trace& trace() { return trace_; }

  // Plugged devices in slot order.
  std::vector<DeviceEntry> enumerate() const;
  // 0 when the path names no plugged device.
  HandleId open(const std::string& path, std::string* error);
  void close(HandleId handle);
  // Bytes accepted, or -1 on a handle whose device was unplugged.
  int write(HandleId handle, const uint8_t* data, size_t length);
  // Fires due timers and hands due reports to the input sink.
  void poll();
  // The platform-clock time of the next timer or held-back report.
  std::optional<uint64_t> nextDeadline() const;

  // A control verb and its arguments, as lumora-emuctl takes them.
  ControlAnswer control(const std::vector<std::string>& args);

  nlohmann::json save() const;
  bool load(const nlohmann::json& state, std::string* error);
  bool takeDirty();

  Device& device(int slot) { return *devices_[slot]; }

 private:
  struct HandleInfo {
    int slot;
    bool alive;
  };
  void unplug(int slot);

  Trace trace_;
  std::array<std::unique_ptr<Device>, kSlotCount> devices_;
  std::map<HandleId, HandleInfo> handles_;
  HandleId nextHandle_ = 1;
  InputSink input_;
  GoneSink gone_;
  bool dirty_ = false;
};

}  // namespace emu
