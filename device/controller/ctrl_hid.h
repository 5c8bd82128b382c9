// What the sensor controller needs from the HID sensor classes, in one
// place: the command ids it sends, reply-value access, and the exchanges it
// builds from raw commands. Hides the differences between the current and
// the earlier edition of the HID classes (APDU replies with or without their
// status bytes).
#pragma once
#include <cstdint>

#include "device/controller/ctrl_edition.h"
#include "device/hid/orvane_hid_sensor.h"

namespace lumora::ctrl {

// Command ids (HidCommandId) the controller sends itself.
inline constexpr uint16_t kCmdDatabaseInfo = 260;
inline constexpr uint16_t kCmdCaptureSingle = 768;
inline constexpr uint16_t kCmdExtractTemplate = 1029;
inline constexpr uint16_t kCmdCaptureTimeout = 3329;
inline constexpr uint16_t kCmdDeviceState = 3358;

// A reply copied from report byte 1 on: value byte k is at index 5 + k.
inline constexpr int kReplyCopySize = 58;
inline uint8_t replyValue(const uint8_t* reply, int k) { return reply[5 + k]; }

struct DatabaseInfo {
  int users = 0;
  int templates = 0;
};
int readDatabaseInfo(COrvaneHidSensor& sensor, DatabaseInfo& info);
// Device information and protocol version; outputs discarded.
int readDeviceInfo(COrvaneHidSensor& sensor);
// After a capture: "short" clears the template, "full" image and template.
void resetDataShort(COrvaneHidSensor& sensor);
void resetDataFull(COrvaneHidSensor& sensor);
// which: 0x01 power on, 0x02 power off.
int powerSecureElement(COrvaneHidSensor& sensor, uint8_t which);
int setCaptureTimeout(COrvaneHidSensor& sensor, uint16_t milliseconds);

// One APDU exchange: data without SW1 SW2 in both HID editions. `data`
// points into the sensor's reply buffer until its next receive.
struct ApduReply {
  int result = 0;
  const uint8_t* data = nullptr;
  int dataLength = 0;
  uint16_t sw = 0;
  bool hasStatus = false;  // the reply carried SW1 SW2
};
ApduReply transmitApdu(COrvaneHidSensor& sensor, uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2,
                       uint8_t lc, const uint8_t* data, int dataLength);
ApduReply transmitRawApdu(COrvaneHidSensor& sensor, const uint8_t* apdu, int apduLength);

#if LUMORA_CTRL_EDITION == LUMORA_CTRL_EDITION_MANAGER
// SELECT of the information applet: result 1 when the token answers 9000 or
// 61xx (a transport failure or -120 otherwise), and the token-info mode
// that answer gives.
struct InfoAppletProbe {
  int result = 0;
  int32_t infoMode = 0;
};
InfoAppletProbe probeTokenInfoMode(COrvaneHidSensor& sensor);
#endif

}  // namespace lumora::ctrl
