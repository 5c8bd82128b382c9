// The steps a caller of the device controller library goes through, as
// reusable pieces: the walk-through program prints them, the tests check
// them.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "tests/device_controller/sensorlink_binding.h"

struct WorkerOutcome {
  int result = 0;
  int fingerSlot = -1;  // the byte the result query handed out
};

// Polls a worker's result query, `query(&fingerSlot)`, until it answers
// something other than "still running", then until `workerEnded()` holds:
// the result is out a little before the worker thread has wound down, and
// an enrolment or identification started in between is refused as still
// running. The bound, `timeoutMs`, is real time: under a sped-up clock a
// loaded machine would run out of it.
template <typename Query, typename Ended>
WorkerOutcome pollWorker(Query query, Ended workerEnded, uint64_t timeoutMs) {
  constexpr int kStillRunning = -110, kEnrollRunning = -76, kIdentifyRunning = -78;
  WorkerOutcome outcome;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    unsigned char finger = 0xFF;
    outcome.result = query(&finger);
    outcome.fingerSlot = finger;
    const bool running = outcome.result == kStillRunning || outcome.result == kEnrollRunning ||
                         outcome.result == kIdentifyRunning;
    if (!running) break;
    if (std::chrono::steady_clock::now() > end) return outcome;
  }
  while (!workerEnded() && std::chrono::steady_clock::now() <= end) std::this_thread::yield();
  return outcome;
}

// Starts an enrolment (identification) through the exports and polls its
// result query.
WorkerOutcome enrolThroughExports(SensorLinkBinding& api, int slot, uint64_t timeoutMs);
WorkerOutcome identifyThroughExports(SensorLinkBinding& api, int slot, uint64_t timeoutMs);
// FP_Erase_NoWait, then FP_EraseResult; the first failure.
int eraseThroughExports(SensorLinkBinding& api, int slot, int fingerSlot);

struct ApduOutcome {
  int result = 0;
  uint16_t sw = 0;
  std::vector<uint8_t> data;
};
// A ready-made APDU through sendAPDU with a reply buffer of `capacity`.
ApduOutcome sendReadyMadeApdu(SensorLinkBinding& api, int slot, const std::vector<uint8_t>& apdu,
                              int capacity = 258);
// SELECT of the token applet by sendAPDU, with GET RESPONSE after 61xx.
ApduOutcome selectTokenAppletThroughExports(SensorLinkBinding& api, int slot);
// GET DATA 01 11 (TokenInfoData) by sendAPDUEx.
ApduOutcome readTokenInfoThroughExports(SensorLinkBinding& api, int slot);

std::string hexBytes(const uint8_t* data, int length);
