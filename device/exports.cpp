// The C exports of the device controller library over four device slots.
#include "device/controller/export_guard.h"
#include "device/controller/sensorlink_exports.h"
#include "platform/clock.h"

using lumora::ctrl::withController;

// Gives the definitions unmangled names; their visibility comes from the declarations in
// sensorlink_exports.h.
#define LUMORA_EXPORT extern "C"

LUMORA_EXPORT int selectDevice(int slot, const unsigned char* aid, int aidLength) {
  const int result = withController(slot, [&](CCtrlOrvaneSensor& c) {
    return c.selectDevice(slot, aid, aidLength);
  });
  // The controller reports success by returning the slot itself, so error codes become -1: slot 4
  // is refused with -117, which differs from 4.
  return result == slot ? slot : -1;
}

LUMORA_EXPORT int selectApplet(int slot, const unsigned char* aid, int aidLength) {
  return withController(slot, [&](CCtrlOrvaneSensor& c) { return c.selectApplet(aid, aidLength); });
}

LUMORA_EXPORT int getDeviceCount(void) {
  // The count does not belong to a slot, but a sensor object is needed to ask for it, so slot 0's
  // controller is borrowed.
  const int count = withController(0, [](CCtrlOrvaneSensor& c) {
    return c.m_pHidSensor != nullptr ? c.m_pHidSensor->getDeviceCount() : 0;
  });
  // Error codes are negative and would be mistaken for a count, so they are reported as no
  // devices.
  return count > 0 ? count : 0;
}

// Bypasses withController because a pointer has no room for an error code. The application object
// keeps ownership: the caller must not delete the controller, nor use it after the library is
// unloaded.
LUMORA_EXPORT CCtrlOrvaneSensor* getOrvaneSensorCtrlInstance(int slot) {
  return CLumoraPaxelManagerApp::instance().controller(slot);
}

LUMORA_EXPORT int sendAPDUEx(int slot, unsigned char cla, unsigned char ins, unsigned char p1,
                             unsigned char p2, unsigned char lc, const unsigned char* data,
                             int dataLength, unsigned char** reply, int* replyLength,
                             unsigned short* statusWord) {
  return withController(slot, [&](CCtrlOrvaneSensor& c) {
    // The cast gives both returns of the lambda the same type, which its deduced return type
    // requires.
    if (c.m_pHidSensor == nullptr) return static_cast<int>(ECH_ERR_NOT_INITIALIZED);
    const lumora::ctrl::ApduReply answer =
        lumora::ctrl::transmitApdu(*c.m_pHidSensor, cla, ins, p1, p2, lc, data, dataLength);
    // The three outputs are optional and are filled even when the exchange failed. They stay
    // unwritten when the slot is refused or has no sensor object, so the result has to be checked
    // first.
    if (reply != nullptr) *reply = const_cast<unsigned char*>(answer.data);
    if (replyLength != nullptr) *replyLength = answer.dataLength;
    if (statusWord != nullptr) *statusWord = answer.sw;
    return answer.result;
  });
}

LUMORA_EXPORT int sendAPDU(int slot, const unsigned char* apdu, int apduLength, unsigned char* reply,
                           int* replyLength, unsigned short* statusWord) {
  // No check for a sensor object is needed here, as TK_Tranceive itself refuses a controller that
  // is not opened.
  return withController(slot, [&](CCtrlOrvaneSensor& c) {
    return c.TK_Tranceive(apdu, apduLength, reply, replyLength, statusWord);
  });
}

LUMORA_EXPORT int resetToken(int slot) {
  return withController(slot, [](CCtrlOrvaneSensor& c) { return c.resetToken(); });
}

LUMORA_EXPORT int GetAnswerToReset(int slot, unsigned char** answer, int* answerLength) {
  return withController(slot, [&](CCtrlOrvaneSensor& c) {
    return c.GetAnswerToResetSE(answer, answerLength);
  });
}

LUMORA_EXPORT int resetSE(int slot) {
  return withController(slot, [](CCtrlOrvaneSensor& c) {
    // Power comes back on only after a successful power-off; otherwise the power-off error is
    // returned and SE_PowerOn is not called.
    const int off = c.PowerOffSE();
    return off != 0 ? off : c.SE_PowerOn();
  });
}

LUMORA_EXPORT int FP_GetInformation(int slot, int* maxUsers, int* templateCount) {
  return withController(slot, [&](CCtrlOrvaneSensor& c) {
    return c.FP_GetInformation(maxUsers, templateCount);
  });
}

LUMORA_EXPORT int FP_CheckID(int slot, int fingerSlot) {
  return withController(slot, [&](CCtrlOrvaneSensor& c) { return c.FP_CheckID(fingerSlot); });
}

LUMORA_EXPORT int FP_Enroll(int slot) {
  return withController(slot, [](CCtrlOrvaneSensor& c) { return c.FP_Enroll(); });
}

LUMORA_EXPORT int FP_EnrollResult(int slot, unsigned char* fingerSlot) {
  return withController(slot, [&](CCtrlOrvaneSensor& c) { return c.FP_EnrollResult(fingerSlot); });
}

LUMORA_EXPORT int FP_Certify(int slot) {
  return withController(slot, [](CCtrlOrvaneSensor& c) { return c.FP_Certify(); });
}

LUMORA_EXPORT int FP_CertifyResult(int slot, unsigned char* fingerSlot, unsigned char* mode) {
  return withController(slot, [&](CCtrlOrvaneSensor& c) {
    return c.FP_CertifyResult(fingerSlot, mode);
  });
}

LUMORA_EXPORT int FP_GetState(int slot, unsigned char* mode, unsigned char* state) {
  return withController(slot, [&](CCtrlOrvaneSensor& c) { return c.FP_GetState(mode, state); });
}

LUMORA_EXPORT int FP_Cancel(int slot) {
  return withController(slot, [](CCtrlOrvaneSensor& c) { return c.FP_Cancel(); });
}

LUMORA_EXPORT int FP_EraseResult(int slot) {
  return withController(slot, [](CCtrlOrvaneSensor& c) {
    // Slows down a caller that polls in a loop: each call on a valid slot blocks its thread for at
    // least 100 ms before the state is read.
    plat::sleepMs(100);
    return c.busyResult();
  });
}

LUMORA_EXPORT int FP_Erase_NoWait(int slot, int fingerSlot) {
  return withController(slot, [&](CCtrlOrvaneSensor& c) {
    // Only the low byte is compared, so -1 deletes every fingerprint just as 255 does. Other
    // values reach FP_Erase as the full int, not cut to a byte.
    return static_cast<uint8_t>(fingerSlot) == kFingerSlotAll ? c.FP_DeleteAllFP()
                                                              : c.FP_Erase(fingerSlot);
  });
}
