/*
 * Looks up the controller library's entries by name, keeps them as member pointers and forwards
 * calls through them, adding the fixed slot number where an entry takes one. load comes first:
 * until it has run the pointers are null and the wrappers answer with a fallback value. Each
 * wrapper tests its own pointer and not ready_, so after a load that failed over one missing entry
 * the entries that were found can still be called. Callers that need the whole set have to ask
 * ready().
 */
#include "userapi/device_library.h"

#include "platform/debug_sink.h"

namespace userapi {

namespace {
// Gives 1 for a missing entry and 0 for a bound one, so the flags can be added up as a count and
// also printed one by one.
template <typename Fn>
int flag(Fn fn) {
  return fn == nullptr ? 1 : 0;
}
}  // namespace

// Opening happens once, binding on every call. When the library opens but a needed entry is
// missing, library_ stays loaded, and the next call goes straight to the lookups.
bool DeviceLibrary::load(const void* moduleAddress, std::string* problem) {
  // Cleared before anything can fail, so an early return never leaves the true of an earlier
  // successful load behind.
  ready_ = false;
  if (!library_) {
    // kFileName carries the Windows name; mapLibraryName turns it into the name used for the file
    // lookup, while the message for a missing entry further down quotes kFileName as it is.
    library_ = plat::Library::sibling(moduleAddress, plat::mapLibraryName(kFileName));
    if (!library_) {
      if (problem != nullptr) *problem = library_.error();
      return false;
    }
  }
  // Also printed when the library was already open from an earlier call.
  plat::debugOutput("LoadLibrary Success\n");
  plat::Library& l = library_;
  getDeviceCount_ = l.function<sensorlink::GetDeviceCountFn>("getDeviceCount");
  selectDevice_ = l.function<sensorlink::SelectDeviceFn>("selectDevice");
  sendApdu_ = l.function<sensorlink::SendApduFn>("sendAPDU");
  sendApduEx_ = l.function<sensorlink::SendApduExFn>("sendAPDUEx");
  getAnswerToReset_ = l.function<sensorlink::GetAnswerToResetFn>("GetAnswerToReset");
  resetSE_ = l.function<sensorlink::SlotFn>("resetSE");
  selectApplet_ = l.function<sensorlink::SelectAppletFn>("selectApplet");
  setCaptureTimeout_ = l.function<sensorlink::SetCaptureTimeoutFn>("setCaptureTimeout");
  getInformation_ = l.function<sensorlink::GetInformationFn>("FP_GetInformation");
  checkId_ = l.function<sensorlink::SlotIntFn>("FP_CheckID");
  cancel_ = l.function<sensorlink::SlotFn>("FP_Cancel");
  getState_ = l.function<sensorlink::GetStateFn>("FP_GetState");
  enroll_ = l.function<sensorlink::SlotFn>("FP_Enroll");
  certify_ = l.function<sensorlink::SlotFn>("FP_Certify");
  enrollResult_ = l.function<sensorlink::EnrollResultFn>("FP_EnrollResult");
  certifyResult_ = l.function<sensorlink::CertifyResultFn>("FP_CertifyResult");
  eraseResult_ = l.function<sensorlink::SlotFn>("FP_EraseResult");
  eraseNoWait_ = l.function<sensorlink::SlotIntFn>("FP_Erase_NoWait");

  // A missing entry in this group or the next is only logged here; the called list below decides
  // whether load fails. setCaptureTimeout_ is in neither sum, so its absence leaves no trace in
  // the log.
  const int device = flag(getDeviceCount_) + flag(selectDevice_) + flag(sendApdu_) + flag(sendApduEx_) +
                     flag(getAnswerToReset_) + flag(resetSE_) + flag(selectApplet_);
  if (device != 0) {
    // The flags follow the order of the sum above: with only selectApplet missing the line ends in
    // "0, 0, 0, 0, 0, 0, 1".
    plat::debugPrintf("GetProcAddress fail %d, %d, %d, %d, %d, %d, %d\n", flag(getDeviceCount_),
                      flag(selectDevice_), flag(sendApdu_), flag(sendApduEx_), flag(getAnswerToReset_),
                      flag(resetSE_), flag(selectApplet_));
  }
  const int finger = flag(getInformation_) + flag(checkId_) + flag(cancel_) + flag(getState_) + flag(enroll_) +
                     flag(certify_) + flag(enrollResult_) + flag(certifyResult_) + flag(eraseResult_) +
                     flag(eraseNoWait_);
  if (finger != 0) {
    plat::debugPrintf("GetProcAddress fail %d, %d, %d, %d, %d, %d, %d, %d, %d, %d\n", flag(getInformation_),
                      flag(checkId_), flag(cancel_), flag(getState_), flag(enroll_), flag(certify_),
                      flag(enrollResult_), flag(certifyResult_), flag(eraseResult_), flag(eraseNoWait_));
  }
  // The entries this library calls; the others are only bound, and
  // setCaptureTimeout may be absent.
  const void* called[] = {reinterpret_cast<const void*>(getDeviceCount_), reinterpret_cast<const void*>(selectDevice_),
                          reinterpret_cast<const void*>(selectApplet_),   reinterpret_cast<const void*>(sendApdu_),
                          reinterpret_cast<const void*>(certify_),        reinterpret_cast<const void*>(getState_),
                          reinterpret_cast<const void*>(cancel_),         reinterpret_cast<const void*>(certifyResult_)};
  // The casts to const void* let function pointers of different types share one array; they are
  // only compared with null here, never called. An entry that gains a caller whose work depends on
  // it belongs in this list too.
  for (const void* entry : called) {
    if (entry == nullptr) {
      // The text names the library only; the flags printed above show which entry was not found.
      if (problem != nullptr) *problem = "an entry of " + std::string(kFileName) + " is missing";
      return false;
    }
  }
  ready_ = true;
  return true;
}

// Unbound reads as zero devices, not as kUnbound, so a caller that tests the count needs no
// separate case for a negative code.
int DeviceLibrary::getDeviceCount() { return getDeviceCount_ != nullptr ? getDeviceCount_() : 0; }

// The fallback here is -1, unlike the kUnbound of the calls below.
int DeviceLibrary::selectDevice() { return selectDevice_ != nullptr ? selectDevice_(kSlot, nullptr, 0) : -1; }

int DeviceLibrary::selectApplet(const uint8_t* aid, int length) {
  return selectApplet_ != nullptr ? selectApplet_(kSlot, aid, length) : kUnbound;
}

int DeviceLibrary::sendApdu(const uint8_t* apdu, int length, uint8_t* reply, int* replyLength, uint16_t* sw) {
  return sendApdu_ != nullptr ? sendApdu_(kSlot, apdu, length, reply, replyLength, sw) : kUnbound;
}

// This entry is optional even when ready() is true, so kUnbound is an ordinary answer here;
// hasCaptureTimeout() tells beforehand.
int DeviceLibrary::setCaptureTimeout(unsigned ms) {
  return setCaptureTimeout_ != nullptr ? setCaptureTimeout_(kSlot, ms) : kUnbound;
}

// In the prompt, kUnbound from here counts as a failed start, since it is neither 0 nor the code
// for nothing enrolled.
int DeviceLibrary::certify() { return certify_ != nullptr ? certify_(kSlot) : kUnbound; }

// When unbound, neither output is written, so callers should set mode and state beforehand; the
// same holds for certifyResult.
int DeviceLibrary::getState(uint8_t* mode, uint8_t* state) {
  return getState_ != nullptr ? getState_(kSlot, mode, state) : kUnbound;
}

int DeviceLibrary::certifyResult(uint8_t* fingerSlot, uint8_t* state) {
  return certifyResult_ != nullptr ? certifyResult_(kSlot, fingerSlot, state) : kUnbound;
}

int DeviceLibrary::cancel() { return cancel_ != nullptr ? cancel_(kSlot) : kUnbound; }

}  // namespace userapi
