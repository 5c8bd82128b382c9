// One emulated token device in one of the four slots: its configuration
// (product id, report size, plugged), the sensor, the secure element, and
// the HID framing of every handle open on it. Replies go to the handle that
// sent the request; reports a handle is owed wait in its outbox, in order,
// until their release time (an injected delay holds them back).
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "emulator/card/card.h"
#include "emulator/core/sensor.h"
#include "emulator/core/trace.h"
#include "platform/apdu_secrets.h"

namespace emu {

using HandleId = uint64_t;

// A test's rule for the next `remaining` commands whose bytes 1.. start
// with `prefix`: answer `status` without running them, or hold their
// replies back by `delayMs`.
struct Injection {
  std::vector<uint8_t> prefix;
  bool delay = false;
  int value = 0;
  int remaining = 1;
};

class Device {
 public:
  Device(int slot, Trace& trace);
  ~Device();

  int slot() const { return slot_; }
  uint16_t productId = 0x0420;
  int reportSize = 64;
  bool plugged() const { return plugged_; }
  // Plugging in powers the secure element; unplugging kills every handle
  // (their ids are returned) and cancels what was pending.
  void plug();
  std::vector<HandleId> unplug();

  void attach(HandleId handle);
  // Closing a handle cancels a capture it started, silently.
  void detach(HandleId handle);
  void onReport(HandleId handle, const uint8_t* data, size_t length, uint64_t now);

  // Timers (capture time-outs); reports due by `now` leave through `deliver`.
  void tick(uint64_t now);
  void release(uint64_t now, const std::function<void(HandleId, std::vector<uint8_t>)>& deliver);
  std::optional<uint64_t> nextDeadline() const;

  // Test controls.
  void presentFinger(const Finger& finger, bool standing, uint64_t now);
  void clearFingers() { sensor_.clearFingers(); }
  void addInjection(Injection injection) { injections_.push_back(std::move(injection)); }
  void clearInjections() { injections_.clear(); }
  nlohmann::json cardControl(const nlohmann::json& request);
  void factoryReset();
  nlohmann::json describe() const;

  nlohmann::json save() const;
  void load(const nlohmann::json& state);
  // True once after anything persistent changed.
  bool takeDirty();

 private:
  struct Outgoing {
    uint64_t releaseAt;
    std::vector<uint8_t> report;
    size_t clearBytes = Trace::kAllBytes;  // what the trace may show
  };
  struct DataOut {  // reassembly of a data-out phase
    bool active = false;
    uint16_t subCode = 0;
    uint32_t expected = 0;
    uint16_t nextChunk = 0;
    std::vector<uint8_t> bytes;
    bool secret = false;  // an APDU whose data the trace withholds
  };
  struct Handle {
    DataOut dataOut;
    std::optional<std::vector<uint8_t>> apduResponse;
    bool apduResponseSecret = false;
    uint64_t apduReadyAt = 0;  // clock time before which the response is held back
    std::deque<Outgoing> outbox;
  };
  struct Capture {
    HandleId handle;
    uint8_t request[5];
    uint64_t deadline;
    uint64_t delayMs;
    bool waitsForTimeout;  // a queued "none": nothing will be presented
  };
  // The reply context of one command.
  struct Request {
    HandleId handle;
    const uint8_t* bytes;  // the whole command report, at least 64 bytes
    uint64_t releaseAt;
  };

  void command(Handle& h, const Request& r, uint64_t now);
  void dataOut(Handle& h, HandleId id, const uint8_t* data, size_t length, uint64_t now);
  void runDataOut(Handle& h, HandleId id, uint16_t subCode, std::vector<uint8_t> bytes, uint64_t now);
  void reply(const Request& r, int8_t status, const std::vector<uint8_t>& value = {});
  void replyWithData(const Request& r, const std::vector<uint8_t>& data, bool secret = false);
  // How much of a report from the host the trace may show.
  size_t traceableBytes(Handle& h, const uint8_t* data, size_t length);
  void replyTo(HandleId id, const uint8_t* request, uint64_t releaseAt, int8_t status,
               const std::vector<uint8_t>& value);
  void startCapture(const Request& r, uint64_t now);
  void finishCapture(const Finger& finger, uint64_t now);
  void endCapture(int8_t status, uint64_t now);
  void sendCommand(Handle& h, const Request& r);
  const Injection* matchInjection(const uint8_t* request);
  bool busy(uint64_t now) const;
  void powerCycleCard();

  int slot_;
  Trace& trace_;
  bool plugged_ = false;
  bool dirty_ = false;
  Sensor sensor_;
  std::unique_ptr<Card> card_;
  std::map<HandleId, Handle> handles_;
  std::optional<Capture> capture_;
  uint64_t busyUntil_ = 0;
  std::vector<Injection> injections_;
  plat::ApduSecrecyTracker apduSecrecy_;
};

}  // namespace emu
