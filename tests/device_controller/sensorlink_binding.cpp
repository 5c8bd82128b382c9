/*
 * Loads a device controller library at run time and turns its exports into typed function
 * pointers. load() opens the file first, then looks up every name: a file that cannot be opened is
 * a failure, while absent exports are only reported, because one build lacks setCaptureTimeout.
 * The pointers lead into the loaded library, so they can be called only while `library` stays
 * open.
 */
#include "tests/device_controller/sensorlink_binding.h"

#include <cstdlib>

// load() spells these names out again, so a new common export belongs in both places and in the
// count of 19.
const char* const kCommonExportNames[19] = {
    "selectDevice",     "selectApplet",    "getDeviceCount",  "getOrvaneSensorCtrlInstance",
    "sendAPDUEx",       "sendAPDU",        "resetToken",      "GetAnswerToReset",
    "resetSE",          "FP_GetInformation", "FP_CheckID",    "FP_Enroll",
    "FP_EnrollResult",  "FP_Certify",      "FP_CertifyResult", "FP_GetState",
    "FP_Cancel",        "FP_EraseResult",  "FP_Erase_NoWait"};

namespace {
template <typename Fn>
void bind(plat::Library& library, Fn& slot, const char* name, std::string* missing) {
  // Written even when the lookup fails, so a second load leaves no pointer into the earlier
  // library.
  slot = library.function<Fn>(name);
  if (slot == nullptr && missing != nullptr) *missing += std::string(missing->empty() ? "" : " ") + name;
}
}  // namespace

bool SensorLinkBinding::load(const std::string& path, std::string* missing) {
  library = plat::Library(path);
  if (!library) {
    if (missing != nullptr) *missing = library.error();
    return false;
  }
  std::string absent;
  bind(library, selectDevice, "selectDevice", &absent);
  bind(library, selectApplet, "selectApplet", &absent);
  bind(library, getDeviceCount, "getDeviceCount", &absent);
  bind(library, getOrvaneSensorCtrlInstance, "getOrvaneSensorCtrlInstance", &absent);
  bind(library, sendAPDUEx, "sendAPDUEx", &absent);
  bind(library, sendAPDU, "sendAPDU", &absent);
  bind(library, resetToken, "resetToken", &absent);
  bind(library, GetAnswerToReset, "GetAnswerToReset", &absent);
  bind(library, resetSE, "resetSE", &absent);
  bind(library, FP_GetInformation, "FP_GetInformation", &absent);
  bind(library, FP_CheckID, "FP_CheckID", &absent);
  bind(library, FP_Enroll, "FP_Enroll", &absent);
  bind(library, FP_EnrollResult, "FP_EnrollResult", &absent);
  bind(library, FP_Certify, "FP_Certify", &absent);
  bind(library, FP_CertifyResult, "FP_CertifyResult", &absent);
  bind(library, FP_GetState, "FP_GetState", &absent);
  bind(library, FP_Cancel, "FP_Cancel", &absent);
  bind(library, FP_EraseResult, "FP_EraseResult", &absent);
  bind(library, FP_Erase_NoWait, "FP_Erase_NoWait", &absent);
  bind(library, setCaptureTimeout, kCaptureTimeoutExportName, &absent);
  // Replaces whatever the caller passed in; with LumoraPaxelManager.so it becomes exactly
  // "setCaptureTimeout", without a leading space.
  if (missing != nullptr) *missing = absent;
  return true;
}

std::string SensorLinkBinding::deliverablePath(const std::string& fileName) {
  // Without LUMORA_OUT the path is relative to the working directory, as in ./SensorLink.so.
  const char* out = std::getenv("LUMORA_OUT");
  return std::string(out != nullptr ? out : ".") + "/" + fileName;
}
