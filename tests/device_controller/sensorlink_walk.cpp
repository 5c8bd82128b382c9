// sensorlink-walk: drives a device controller library through its exports,
// the way a caller does: find the device, log in, enrol two fingers,
// identify each, delete them, restart the secure element, read its answer to
// reset and talk to the token applet. The fingers are presented by whoever
// runs it (the demo queues them with the emulator's control command).
//
//   sensorlink-walk [library path]   (default: $LUMORA_OUT/SensorLink.so)
#include <cstdio>
#include <string>

#include "tests/device_controller/sensorlink_flow.h"

namespace {

constexpr int kSlot = 0;
// Real time, allowed separately for each enrolment and each identification.
constexpr uint64_t kWorkerTimeoutMs = 60000;

// Returns 1 so that main can report a step and end with a failing exit code in one statement.
int failed(const char* step, int result) {
  std::printf("FAILED: %s (result %d)\n", step, result);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : SensorLinkBinding::deliverablePath("SensorLink.so");
  SensorLinkBinding api;
  std::string missing;
  if (!api.load(path, &missing)) {
    std::printf("FAILED: cannot load %s: %s\n", path.c_str(), missing.c_str());
    return 1;
  }
  // Missing names do not stop the walk: it never calls setCaptureTimeout, so either build can be
  // driven. The common exports it does call must have been bound.
  std::printf("loaded %s%s%s\n", path.c_str(), missing.empty() ? "" : ", not exported: ", missing.c_str());

  const int devices = api.getDeviceCount();
  std::printf("devices attached: %d\n", devices);
  if (devices < 1) return failed("getDeviceCount", devices);
  const int opened = api.selectDevice(kSlot, nullptr, 0);
  std::printf("selectDevice(%d): %d (sensor login done)\n", kSlot, opened);
  // The slot has to be open before any of the calls below that take kSlot.
  if (opened != kSlot) return failed("selectDevice", opened);

  int maxUsers = 0, templates = 0;
  int result = api.FP_GetInformation(kSlot, &maxUsers, &templates);
  std::printf("fingerprint slots: %d, templates stored: %d\n", maxUsers, templates);
  if (result != 0) return failed("FP_GetInformation", result);

  int enrolled[2] = {-1, -1};
  // Iterates by reference so that each slot number is stored for the identify and delete loops.
  // Both fingers are enrolled before either is identified, so they must be presented in the same
  // order again: first, second, first, second.
  for (int& finger : enrolled) {
    const WorkerOutcome outcome = enrolThroughExports(api, kSlot, kWorkerTimeoutMs);
    std::printf("enrolment: result %d, fingerprint slot %d\n", outcome.result, outcome.fingerSlot);
    if (outcome.result != 0) return failed("enrolment", outcome.result);
    finger = outcome.fingerSlot;
  }
  for (const int finger : enrolled) {
    const WorkerOutcome outcome = identifyThroughExports(api, kSlot, kWorkerTimeoutMs);
    std::printf("identification: result %d, matched fingerprint slot %d\n", outcome.result,
                outcome.fingerSlot);
    // A match on the wrong slot fails too. If the fingers went into slots 0 and 1 and the second
    // is answered with 0, the walk stops even though the result is 0.
    if (outcome.result != 0 || outcome.fingerSlot != finger) return failed("identification", outcome.result);
  }
  // The only place where the fingers are deleted, so a walk that stops earlier leaves them
  // enrolled.
  for (const int finger : enrolled) {
    result = eraseThroughExports(api, kSlot, finger);
    // FP_CheckID answers 0 for a finger that is still enrolled. That answer is only printed; the
    // delete's own result decides whether the walk goes on.
    std::printf("delete fingerprint slot %d: result %d, still enrolled: %s\n", finger, result,
                api.FP_CheckID(kSlot, finger) == 0 ? "yes" : "no");
    if (result != 0) return failed("delete", result);
  }

  // Comes before the SELECT below because a power cycle drops the card's applet selection.
  result = api.resetSE(kSlot);
  std::printf("secure element power cycle: result %d\n", result);
  if (result != 0) return failed("resetSE", result);
  unsigned char* atr = nullptr;
  int atrLength = 0;
  result = api.GetAnswerToReset(kSlot, &atr, &atrLength);
  // Printed before the result is checked, hence the null test: a failed call may have left the
  // pointer unset.
  std::printf("answer to reset: %s\n", atr != nullptr ? hexBytes(atr, atrLength).c_str() : "(none)");
  if (result != 0) return failed("GetAnswerToReset", result);

  const ApduOutcome select = selectTokenAppletThroughExports(api, kSlot);
  std::printf("SELECT token applet: SW %04X, FCI %s\n", select.sw,
              hexBytes(select.data.data(), static_cast<int>(select.data.size())).c_str());
  // A refusal by the card shows up only in the status word. The failure line then says result 0,
  // and the SW printed above tells the reason.
  if (select.result != 0 || select.sw != 0x9000) return failed("SELECT", select.result);
  const ApduOutcome info = readTokenInfoThroughExports(api, kSlot);
  std::printf("GET DATA token information: SW %04X, %zu bytes\n", info.sw, info.data.size());
  // The serial number occupies bytes 80 to 87, so the reads below need at least 88 bytes.
  if (info.result != 0 || info.sw != 0x9000 || info.data.size() < 88) return failed("GET DATA", info.result);
  std::string name(info.data.begin(), info.data.begin() + 32);
  // Strips the space padding of the 32-byte name: five letters and 27 spaces are cut from index 5.
  // If all 32 are spaces the search gives npos, which wraps to 0 when 1 is added, and the name
  // becomes empty.
  name.erase(name.find_last_not_of(' ') + 1);
  std::printf("token name: \"%s\", card serial number: %s\n", name.c_str(),
              hexBytes(info.data.data() + 80, 8).c_str());
  std::printf("walk-through complete\n");
  return 0;
}
