/*
 * Runs caller sequences against the bound exports and packs each outcome into a plain struct.
 * Enrolment and identification start a worker, then poll its result query and its state through
 * pollWorker; erasing and APDUs are direct calls. For APDUs the call's result and the card's
 * status word stay apart, so a caller has to check both.
 */
#include "tests/device_controller/sensorlink_flow.h"

#include <cstdio>


namespace {

// The worker's mode reads 0 once its thread has ended.
auto workerEnded(SensorLinkBinding& api, int slot) {
  return [&api, slot] {
    // Both start at 0, so a state query that writes nothing counts as ended and does not prolong
    // the wait.
    unsigned char mode = 0, state = 0;
    api.FP_GetState(slot, &mode, &state);
    return mode == 0;
  };
}

}  // namespace

WorkerOutcome enrolThroughExports(SensorLinkBinding& api, int slot, uint64_t timeoutMs) {
  const int started = api.FP_Enroll(slot);
  // A refused start keeps fingerSlot at -1, a value no polled byte (0 to 255) can take.
  if (started != 0) return {started, -1};
  return pollWorker([&](unsigned char* finger) { return api.FP_EnrollResult(slot, finger); },
                    workerEnded(api, slot), timeoutMs);
}

WorkerOutcome identifyThroughExports(SensorLinkBinding& api, int slot, uint64_t timeoutMs) {
  const int started = api.FP_Certify(slot);
  if (started != 0) return {started, -1};
  return pollWorker(
      [&](unsigned char* finger) {
        unsigned char mode = 0;
        return api.FP_CertifyResult(slot, finger, &mode);
      },
      workerEnded(api, slot), timeoutMs);
}

int eraseThroughExports(SensorLinkBinding& api, int slot, int fingerSlot) {
  const int result = api.FP_Erase_NoWait(slot, fingerSlot);
  if (result != 0) return result;
  return api.FP_EraseResult(slot);
}

ApduOutcome sendReadyMadeApdu(SensorLinkBinding& api, int slot, const std::vector<uint8_t>& apdu,
                              int capacity) {
  ApduOutcome outcome;
  outcome.data.resize(static_cast<size_t>(capacity));
  int length = capacity;
  unsigned short sw = 0;
  outcome.result = api.sendAPDU(slot, apdu.data(), static_cast<int>(apdu.size()), outcome.data.data(),
                                &length, &sw);
  outcome.sw = sw;
  // `length` went in as the capacity and came back as the reply size: 258 offered and 94 received
  // leaves 94 bytes. A failed call leaves none.
  outcome.data.resize(outcome.result == 0 && length >= 0 ? static_cast<size_t>(length) : 0);
  return outcome;
}

ApduOutcome selectTokenAppletThroughExports(SensorLinkBinding& api, int slot) {
  ApduOutcome outcome =
      sendReadyMadeApdu(api, slot, {0x00, 0xA4, 0x04, 0x00, 0x07, 0xD4, 0x10, 0x65, 0x09, 0x90, 0x00, 0x80});
  // 61xx means xx more bytes are waiting. For 0x6110 the high byte matches and the low byte 0x10
  // becomes the length in 00 C0 00 00 10; that second reply replaces the first, status word
  // included.
  if (outcome.result == 0 && (outcome.sw >> 8) == 0x61) {
    outcome = sendReadyMadeApdu(api, slot, {0x00, 0xC0, 0x00, 0x00, static_cast<uint8_t>(outcome.sw & 0xFF)});
  }
  return outcome;
}

ApduOutcome readTokenInfoThroughExports(SensorLinkBinding& api, int slot) {
  ApduOutcome outcome;
  unsigned char* reply = nullptr;
  int length = 0;
  unsigned short sw = 0;
  outcome.result = api.sendAPDUEx(slot, 0x00, 0xCA, 0x01, 0x11, 0x5E, nullptr, 0, &reply, &length, &sw);
  outcome.sw = sw;
  // The library hands out a pointer here instead of filling a caller's buffer, so the bytes are
  // copied and the pointer is not freed.
  if (outcome.result == 0 && reply != nullptr && length > 0) outcome.data.assign(reply, reply + length);
  return outcome;
}

std::string hexBytes(const uint8_t* data, int length) {
  std::string text;
  // Room for a space, two digits and the terminator.
  char byte[4];
  for (int i = 0; i < length; ++i) {
    std::snprintf(byte, sizeof byte, i == 0 ? "%02X" : " %02X", data[i]);
    text += byte;
  }
  return text;
}
