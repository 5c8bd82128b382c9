// Device controller libraries without a device. The partial one lacks its
// fingerprint entries: the user API must refuse to open on it rather than
// call through a missing entry. The complete one answers every call at once
// (a process that changes the shared state without touching the device).
// STUB_REPLY_CLAIM=N makes sendAPDU fill the caller's room with 0xA5 and
// claim N reply bytes, however many that room holds.
#include <cstdlib>
#include <cstring>

#include "device/controller/sensorlink_exports.h"

extern "C" {
int getDeviceCount(void) { return 1; }
int selectDevice(int slot, const unsigned char*, int) { return slot; }
int selectApplet(int, const unsigned char*, int) { return 0; }
int sendAPDU(int, const unsigned char*, int, unsigned char* reply, int* replyLength, unsigned short* sw) {
  const char* claim = getenv("STUB_REPLY_CLAIM");
  if (claim != nullptr && *replyLength > 0) std::memset(reply, 0xA5, static_cast<size_t>(*replyLength));
  *replyLength = claim != nullptr ? atoi(claim) : 0;
  *sw = 0x9000;
  return 0;
}
#ifdef STUB_COMPLETE
int sendAPDUEx(int, unsigned char, unsigned char, unsigned char, unsigned char, unsigned char, const unsigned char*,
               int, unsigned char**, int*, unsigned short*) { return -117; }
int GetAnswerToReset(int, unsigned char**, int*) { return -117; }
int resetSE(int) { return -117; }
int FP_GetInformation(int, int*, int*) { return -117; }
int FP_CheckID(int, int) { return -117; }
int FP_Enroll(int) { return -117; }
int FP_EnrollResult(int, unsigned char*) { return -117; }
int FP_Certify(int) { return -117; }
int FP_CertifyResult(int, unsigned char*, unsigned char*) { return -117; }
int FP_GetState(int, unsigned char* mode, unsigned char* state) {
  *mode = 0;
  *state = 0;
  return -117;
}
int FP_Cancel(int) { return -117; }
int FP_EraseResult(int) { return -117; }
int FP_Erase_NoWait(int, int) { return -117; }
#endif
}
