// A scriptable stand-in for hidapi, linked into the engine tests in place of
// the library (its hid_* definitions win over the shared library's): devices
// with a product id, a report size and a handler that answers each written
// report on the handle that wrote it.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fakehid {

using Report = std::vector<uint8_t>;
struct Handle;

// Called (with the fake's lock held) for every report written, apart from
// the report-size query, which the fake answers itself.
using Handler = std::function<void(Handle& handle, const Report& written)>;

enum class SizeAnswer { Small, Large, Refuse, Silent };

struct Device {
  uint16_t productId = 0x0421;
  std::string path;
  int reportSize = 64;
  SizeAnswer sizeAnswer = SizeAnswer::Small;
  bool unplugged = false;
  bool failOpen = false;
  Handler handler;
  std::vector<Report> written;  // every report written, size query excluded
  // When not empty: read again and again whenever nothing else is pending
  // (a device that floods the host).
  Report flood;
};

struct Handle {
  Device* device = nullptr;
  std::vector<Report> pending;
  // Queues a report for this handle's reads.
  void send(Report report);
  // A reply to `request`: byte 0 = 1, type | 0x80, code and sub-code echoed,
  // status at 5, `value` from byte 6, padded to the device's report size.
  void reply(const Report& request, int8_t status, const std::vector<uint8_t>& value = {});
  // A data-in phase: reply with the total, then the chunks; the last chunk
  // mark goes on chunk `lastAt` (default: the real last one).
  void dataIn(const Report& request, const std::vector<uint8_t>& data, int lastAt = -1,
              uint32_t announced = 0xFFFFFFFF);
};

// Clears every device and handle.
void reset();
Device& addDevice(uint16_t productId, int reportSize);
// Queues a report for every open handle of the device, from any thread.
void sendToAll(Device& device, Report report);
void setUnplugged(Device& device, bool unplugged);
void setFlood(Device& device, Report report);
int openHandles();
int initCalls();
int exitCalls();
// Reports written to the device so far (thread-safe copy).
std::vector<Report> writtenTo(Device& device);

}  // namespace fakehid
