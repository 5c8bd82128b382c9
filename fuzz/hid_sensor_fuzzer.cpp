// The HID sensor engine reading whatever the device sends: reply matching,
// report sizes, data-in phases, polled replies, the user list and the APDU
// tunnel. Built once per HID edition. One sensor per report size stays open
// across inputs (opening sizes megabytes of buffers); the device's replies
// come from the input (fuzz_hidapi.h).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_hidapi.h"
#include "hid_operations.h"
#include "platform/clock.h"

namespace {

// Waits of the engine are clock milliseconds; run them fast.
constexpr unsigned kClockSpeedup = 10000;
constexpr int kTimeoutMs = 200;

COrvaneHidSensor& sensorFor(int device) {
  static COrvaneHidSensor* sensors[2] = {};
  COrvaneHidSensor*& sensor = sensors[device];
  if (sensor == nullptr) sensor = new COrvaneHidSensor();
  // A failed wait closes the device; open it again for the next input.
  if (!sensor->IsDeviceOpen()) {
    fuzzhid::setScript(nullptr, 0);
    if (sensor->Open(device) != 1) abort();
    sensor->SetTimeout(kTimeoutMs);
  }
  return *sensor;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  plat::setClockSpeedup(kClockSpeedup);
  // The debugger output on, so the reply dumps and step lines run too.
  setenv("LUMORA_DEBUG", "file:/dev/null", 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t operations = std::min<size_t>(data[1], fuzzops::kMaxOperations);
  if (size < 2 + operations) return 0;
  COrvaneHidSensor& sensor = sensorFor(data[0] & 1);
  fuzzhid::setScript(data + 2 + operations, size - 2 - operations);
  for (size_t i = 0; i < operations; ++i) {
    // A capture without time limit waits for its reply as long as the device
    // talks, by design: no flood then.
    const bool capture = data[2 + i] % fuzzops::kOperationCount == fuzzops::kCaptureOperation;
    fuzzhid::noFlood(capture);
    fuzzops::runOperation(sensor, data[2 + i]);
  }
  // Whatever the device said, the engine is back to idle.
  if (sensor.IsDeviceOpen() && !sensor.WaitIdle(60000, false)) abort();
  return 0;
}
