// The C interface of the device controller library (SensorLink.so, and its
// second build LumoraPaxelManager.so without setCaptureTimeout). Callers
// load the library by file name and bind these names; the pointer types
// below are the ones to bind with. Results are CTRL_RESULT values
// sign-extended in an int unless stated. Every export but getDeviceCount
// takes a device slot 0..3 first; an out-of-range slot, or a slot without a
// controller, answers -117 (ECH_ERR_INVALID_PARAMETER) or -114
// (ECH_ERR_NOT_INITIALIZED), -1 for selectDevice and null for
// getOrvaneSensorCtrlInstance.
#pragma once
#include <cstdint>

class CCtrlOrvaneSensor;

#define SENSORLINK_API __attribute__((visibility("default")))

extern "C" {

// Opens HID device `slot`, logs in to the sensor and, given an identifier,
// selects that applet. Returns the slot, or -1.
SENSORLINK_API int selectDevice(int slot, const unsigned char* aid, int aidLength);
SENSORLINK_API int selectApplet(int slot, const unsigned char* aid, int aidLength);
// Number of attached devices of the first product id that has any.
SENSORLINK_API int getDeviceCount(void);
SENSORLINK_API CCtrlOrvaneSensor* getOrvaneSensorCtrlInstance(int slot);
// APDU from header fields; *reply points into the library's reply buffer
// (valid until the next exchange on the slot) and *replyLength counts the
// data without SW1 SW2.
SENSORLINK_API int sendAPDUEx(int slot, unsigned char cla, unsigned char ins, unsigned char p1, unsigned char p2,
               unsigned char lc, const unsigned char* data, int dataLength, unsigned char** reply,
               int* replyLength, unsigned short* statusWord);
// Ready-made APDU; *replyLength is the capacity of `reply` on entry and the
// number of data bytes copied on return. 0 or -110.
SENSORLINK_API int sendAPDU(int slot, const unsigned char* apdu, int apduLength, unsigned char* reply,
             int* replyLength, unsigned short* statusWord);
SENSORLINK_API int resetToken(int slot);
SENSORLINK_API int GetAnswerToReset(int slot, unsigned char** answer, int* answerLength);
SENSORLINK_API int resetSE(int slot);
SENSORLINK_API int FP_GetInformation(int slot, int* maxUsers, int* templateCount);
SENSORLINK_API int FP_CheckID(int slot, int fingerSlot);
SENSORLINK_API int FP_Enroll(int slot);
SENSORLINK_API int FP_EnrollResult(int slot, unsigned char* fingerSlot);
SENSORLINK_API int FP_Certify(int slot);
SENSORLINK_API int FP_CertifyResult(int slot, unsigned char* fingerSlot, unsigned char* mode);
SENSORLINK_API int FP_GetState(int slot, unsigned char* mode, unsigned char* state);
SENSORLINK_API int FP_Cancel(int slot);
SENSORLINK_API int FP_EraseResult(int slot);
// fingerSlot 255 deletes every fingerprint user.
SENSORLINK_API int FP_Erase_NoWait(int slot, int fingerSlot);
// SensorLink.so only: the capture time-out in ms (its low 16 bits).
SENSORLINK_API int setCaptureTimeout(int slot, unsigned int value);

}  // extern "C"

namespace sensorlink {
using SelectDeviceFn = int (*)(int, const unsigned char*, int);
using SelectAppletFn = int (*)(int, const unsigned char*, int);
using GetDeviceCountFn = int (*)();
using GetInstanceFn = CCtrlOrvaneSensor* (*)(int);
using SendApduExFn = int (*)(int, unsigned char, unsigned char, unsigned char, unsigned char,
                             unsigned char, const unsigned char*, int, unsigned char**, int*,
                             unsigned short*);
using SendApduFn = int (*)(int, const unsigned char*, int, unsigned char*, int*, unsigned short*);
using SlotFn = int (*)(int);  // resetToken, resetSE, FP_Enroll, FP_Certify, FP_Cancel, FP_EraseResult
using GetAnswerToResetFn = int (*)(int, unsigned char**, int*);
using GetInformationFn = int (*)(int, int*, int*);
using SlotIntFn = int (*)(int, int);  // FP_CheckID, FP_Erase_NoWait
using EnrollResultFn = int (*)(int, unsigned char*);
using CertifyResultFn = int (*)(int, unsigned char*, unsigned char*);
using GetStateFn = int (*)(int, unsigned char*, unsigned char*);
using SetCaptureTimeoutFn = int (*)(int, unsigned int);
}  // namespace sensorlink
