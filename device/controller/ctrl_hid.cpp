#include "device/controller/ctrl_hid.h"

#include "device/hid/hid_edition.h"

namespace lumora::ctrl {

namespace {
// SE power: five zero bytes out under sub-code <which> 09.
constexpr uint8_t kSecureElementSubCodeLow = 0x09;
constexpr int kPowerPayloadLength = 5;
}  // namespace

int readDatabaseInfo(COrvaneHidSensor& sensor, DatabaseInfo& info) {
  uint8_t reply[kReplyCopySize] = {};
  const int result = sensor.SendCommand(kCmdDatabaseInfo, reply, sizeof reply, nullptr);
  if (result != 0) return result;
  info.users = (replyValue(reply, 0) << 8) | replyValue(reply, 1);
  info.templates = (replyValue(reply, 2) << 8) | replyValue(reply, 3);
  return 0;
}

int readDeviceInfo(COrvaneHidSensor& sensor) {
  char a[17] = {}, b[17] = {}, c[9] = {}, d[9] = {}, version[32] = {};
  int flag = 0;
  return sensor.GetDeviceInfo(a, b, c, d, version, &flag);
}

void resetDataShort(COrvaneHidSensor& sensor) { sensor.ResetData(true); }

void resetDataFull(COrvaneHidSensor& sensor) {
  sensor.ResetData(false);
  sensor.ResetData(true);
}

int powerSecureElement(COrvaneHidSensor& sensor, uint8_t which) {
  uint8_t params[COrvaneHidParser::kRawParameterBytes] = {};
  COrvaneHidParser::PutBE32(kPowerPayloadLength, params);
  const uint8_t payload[kPowerPayloadLength] = {};
  return sensor.SendRawCommandEx(PAC_CMD, CMT_SEND_DATA, which, kSecureElementSubCodeLow, params,
                                 payload, kPowerPayloadLength, nullptr, 0, nullptr, false, false,
                                 false);
}

int setCaptureTimeout(COrvaneHidSensor& sensor, uint16_t milliseconds) {
  // The command table takes the value as two little-endian bytes.
  uint8_t value[2] = {static_cast<uint8_t>(milliseconds & 0xFF), static_cast<uint8_t>(milliseconds >> 8)};
  return sensor.SendCommand(kCmdCaptureTimeout, value, sizeof value, nullptr);
}

namespace {
ApduReply finish(int result, uint8_t* reply, int replyLength, uint16_t sw) {
  ApduReply out;
  out.result = result;
  if (reply == nullptr) return out;
  // The earlier edition counts SW1 SW2 in the length; both are stripped here
  // so that callers see the data alone whatever edition they run on.
  int dataLength = HidEdition::kReplyLengthHasStatus ? replyLength - 2 : replyLength;
  out.hasStatus = dataLength >= 0;
  out.data = reply;
  out.dataLength = dataLength > 0 ? dataLength : 0;
  out.sw = out.hasStatus ? sw : 0;
  return out;
}
}  // namespace

ApduReply transmitApdu(COrvaneHidSensor& sensor, uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2,
                       uint8_t lc, const uint8_t* data, int dataLength) {
  uint8_t* reply = nullptr;
  int replyLength = 0;
  uint16_t sw = 0;
  const int result = sensor.TransmitAPDU(cla, ins, p1, p2, lc, data, dataLength, &reply, &replyLength, &sw);
  return finish(result, reply, replyLength, sw);
}

ApduReply transmitRawApdu(COrvaneHidSensor& sensor, const uint8_t* apdu, int apduLength) {
  uint8_t* reply = nullptr;
  int replyLength = 0;
  uint16_t sw = 0;
  const int result = sensor.TransmitRawAPDU(apdu, apduLength, &reply, &replyLength, &sw);
  if (HidEdition::kReplyLengthHasStatus && reply != nullptr && replyLength >= 2) {
    // The earlier edition's raw exchange gives no status word: take it from
    // the reply's last two bytes.
    sw = static_cast<uint16_t>((reply[replyLength - 2] << 8) | reply[replyLength - 1]);
  }
  return finish(result, reply, replyLength, sw);
}

}  // namespace lumora::ctrl
