// Device operations: sensor login, device information, the user database,
// live-finger detection, reset data and the capture stop.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "device/hid/orvane_hid_sensor.h"
#include "platform/secure.h"
#include "platform/settings.h"

namespace {

// A reply copied from report byte 1: value byte k sits at index 5 + k.
constexpr int kValueAt = HidPacket::kValue - 1;
// Zero-filled arrays of this size are handed to SendCommand as its data and then read as the
// reply, so value byte k is found at kValueAt + k.
constexpr int kReplyCopy = HidPacket::kRequestBytes;

constexpr int kLoginUserIdBytes = 16;
constexpr int kLoginPasswordBytes = 32;
constexpr uint16_t kUserListSubCode = 0x0021;
constexpr uint16_t kEnrolValueOffset = 16;
constexpr int kLastStatusWaitMs = 10000;

constexpr HidCommandId kLoginCommand = 256;
constexpr HidCommandId kDeviceInfoCommand = 3359;
constexpr HidCommandId kProtocolVersionCommand = 3363;
constexpr HidCommandId kIdentifyLastCommand = 1542;
constexpr HidCommandId kLastStatusCommand = 1026;
constexpr HidCommandId kGetLfdLevelCommand = 3332;
constexpr HidCommandId kSetLfdLevelCommand = 3333;
constexpr HidCommandId kStopCaptureCommand = 770;

// Copies at most `limit` characters of `text` into `out` (NUL padding is the
// caller's zero-filled buffer).
void putText(uint8_t* out, const char* text, size_t limit) {
  // A null text leaves its field all zero; AddUser relies on this when there is no second text.
  if (text == nullptr) return;
  std::memcpy(out, text, strnlen(text, limit));
}

// Writes width + 1 bytes, adding a NUL whatever the field holds; a 16-byte field takes a 17-byte
// destination.
void copyField(char* out, const uint8_t* field, size_t width) {
  if (out == nullptr) return;
  std::memcpy(out, field, width);
  out[width] = 0;
}

}  // namespace

// The parameter block is 48 bytes: the user id in bytes 0 to 15, the password in bytes 16 to 47.
// Each text is cut one byte short of its field, at 15 and 31 characters, so the zero fill leaves
// at least one NUL after it.
int COrvaneHidSensor::Login() {
  const plat::Settings& settings = plat::settings();
  plat::SecureBytes params(kLoginUserIdBytes + kLoginPasswordBytes, 0);
  putText(params.data(), settings.sensorUserId.c_str(), kLoginUserIdBytes - 1);
  putText(params.data() + kLoginUserIdBytes, settings.sensorPassword.c_str(), kLoginPasswordBytes - 1);
  return SendCommand(kLoginCommand, params.data(), static_cast<int>(params.size()), nullptr);
}

// Runs two commands in turn: the first fills the four texts and the flag, the second the protocol
// version. Each output pointer may be null. The texts need room for 17, 17, 9 and 9 bytes with
// their NULs, since no capacity is passed in.
int COrvaneHidSensor::GetDeviceInfo(char* textA, char* textB, char* textC, char* textD, char* version,
                                    int* flag) {
  uint8_t reply[kReplyCopy] = {};
  int result = SendCommand(kDeviceInfoCommand, reply, sizeof reply, nullptr);
  if (result == CTRL_SUCCESS) {
    // Offsets count from value byte 0 and the fields follow one another without gaps, ending at
    // byte 47; the flag is the next byte, 48.
    static constexpr struct {
      int offset;
      size_t width;
    } kFields[4] = {{0, 16}, {16, 16}, {32, 8}, {40, 8}};
    char* outputs[4] = {textA, textB, textC, textD};
    for (int i = 0; i < 4; ++i) {
      const uint8_t* field = reply + kValueAt + kFields[i].offset;
      copyField(m_szIdentification[i], field, kFields[i].width);
      copyField(outputs[i], field, kFields[i].width);
    }
    if (flag != nullptr) *flag = reply[kValueAt + 48] == 1 ? 1 : 0;
  }

  uint8_t versionReply[kReplyCopy] = {};
  result = SendCommand(kProtocolVersionCommand, versionReply, sizeof versionReply, nullptr);
  if (result == CTRL_SUCCESS) {
    // The second value byte is printed first: value bytes 03 01 give "1.3". Two bytes make at most
    // "255.255", so the caller's buffer needs 8 bytes.
    snprintf(m_szVersion, sizeof m_szVersion, "%d.%d", versionReply[kValueAt + 1], versionReply[kValueAt]);
    if (version != nullptr) std::memcpy(version, m_szVersion, std::strlen(m_szVersion) + 1);
  }
  return result;
}

// The list is received into a local buffer and copied out only once its length is known to fit, so
// a failed call leaves destination and outLength untouched.
int COrvaneHidSensor::GetUserList(char* destination, int destinationCapacity, int* outLength) {
  if (destination == nullptr || destinationCapacity <= 0) return ECH_ERR_INVALID_PARAMETER;
  std::vector<uint8_t> list(kUserListCapacity, 0);
  int received = 0;
  int result = SendRawCommand(PAC_CMD, CMT_RECEIVE_DATA, kUserListSubCode, nullptr, nullptr, 0, list.data(),
                              kUserListCapacity, &received, false, false, false);
  if (result != CTRL_SUCCESS) return result;
  if (received < 0 || received > kUserListCapacity || received > destinationCapacity)
    return ECH_ERR_INVALID_PARAMETER;
  std::memcpy(destination, list.data(), static_cast<size_t>(received));
  // A list that exactly fills the destination gets no NUL, so callers must go by outLength. With
  // 100 bytes of room, 99 received bytes are terminated and 100 are not.
  if (received < destinationCapacity) destination[received] = 0;
  if (outLength != nullptr) *outLength = received;
  return result;
}

int COrvaneHidSensor::AddUser(const char* userId, const char* secondText) {
  if (userId == nullptr) return ECH_ERR_INVALID_PARAMETER;
  uint8_t params[kRawParameterBytes] = {};
  // The id may fill its whole field, leaving no NUL before the second text, which starts at a
  // fixed offset and is cut at 31 characters.
  putText(params, userId, kUserIdBytes);
  putText(params + kUserIdBytes, secondText, kLoginPasswordBytes - 1);
  return SendRawCommandEx(PAC_CMD, CMT_USER_CTRL, 0x00, 0x04, params, nullptr, 0, nullptr, 0, nullptr, false,
                          false, false);
}

int COrvaneHidSensor::DeleteUser(const char* userId) {
  if (userId == nullptr) return ECH_ERR_INVALID_PARAMETER;
  uint8_t params[kRawParameterBytes] = {};
  putText(params, userId, kUserIdBytes);
  return SendRawCommandEx(PAC_CMD, CMT_USER_CTRL, 0x08, 0x05, params, nullptr, 0, nullptr, 0, nullptr, false,
                          false, false);
}

int COrvaneHidSensor::DeleteAllUsers() {
  return SendRawCommandEx(PAC_CMD, CMT_USER_CTRL, 0x01, 0x05, nullptr, nullptr, 0, nullptr, 0, nullptr, false,
                          false, false);
}

int COrvaneHidSensor::EnrollLastExtractedData(uint8_t lowNibble, uint8_t highNibble, const char* userId,
                                              uint16_t value) {
  if (userId == nullptr) return ECH_ERR_INVALID_PARAMETER;
  uint8_t params[kRawParameterBytes] = {};
  putText(params, userId, kUserIdBytes - 1);
  // Stored low byte first: 0x1234 becomes 34 12 at offsets 16 and 17.
  params[kEnrolValueOffset] = static_cast<uint8_t>(value);
  params[kEnrolValueOffset + 1] = static_cast<uint8_t>(value >> 8);
  // lowNibble 3 and highNibble 2 give 0x23. Both must be at most 15, as a larger lowNibble would
  // carry into the upper half.
  const uint8_t subHigh = static_cast<uint8_t>(lowNibble + 16 * highNibble);
  return SendRawCommandEx(PAC_CMD, CMT_ENROLL, subHigh, 0x05, params, nullptr, 0, nullptr, 0, nullptr, false,
                          false, false);
}

// Value byte 0 goes out through value and the id begins at value byte 1. Both outputs are optional
// and are written only on success.
int COrvaneHidSensor::IdentifyLastTemplate(char* userId, int userIdCapacity, uint8_t* value) {
  uint8_t reply[kReplyCopy] = {};
  int result = SendCommand(kIdentifyLastCommand, reply, sizeof reply, nullptr);
  if (result != CTRL_SUCCESS) return result;
  if (userId != nullptr && userIdCapacity > 0) {
    // The device pads the id with NULs but need not end it with one.
    size_t n = std::min<size_t>(strnlen(reinterpret_cast<const char*>(reply + kValueAt + 1), kUserIdBytes),
                                static_cast<size_t>(userIdCapacity - 1));
    // n leaves one byte of the capacity for the NUL, so a capacity of 8 keeps at most 7 characters
    // of the id.
    std::memcpy(userId, reply + kValueAt + 1, n);
    userId[n] = 0;
  }
  if (value != nullptr) *value = reply[kValueAt];
  return result;
}

int COrvaneHidSensor::GetLastStatus(uint8_t* value) {
  if (value == nullptr) return ECH_ERR_INVALID_PARAMETER;
  // Gives a running operation up to 10 seconds to end; if the wait fails, this request is not
  // sent.
  if (!WaitIdle(kLastStatusWaitMs, false)) return ECH_ERR_INVALID_COMMAND;
  uint8_t reply[kReplyCopy] = {};
  int result = SendCommand(kLastStatusCommand, reply, sizeof reply, nullptr);
  if (result != CTRL_SUCCESS) return result;
  // The reply's header must belong to this request before its value is used: the type in the low
  // four bits of byte 0, then the code and both sub-code bytes. The high four bits of byte 0 are
  // left out of the comparison.
  if ((reply[0] & 0x0F) != PAC_GET || reply[1] != VAT_LAST_STATUS || reply[2] != 0x00 || reply[3] != 0x02)
    return ECH_ERR_INVALID_COMMAND;
  *value = reply[kValueAt];
  return CTRL_SUCCESS;
}

int COrvaneHidSensor::GetLFDLevel(uint8_t* level) {
  uint8_t reply[kReplyCopy] = {};
  int result = SendCommand(kGetLfdLevelCommand, reply, sizeof reply, nullptr);
  if (result == CTRL_SUCCESS && level != nullptr) *level = reply[kValueAt];
  return result;
}

int COrvaneHidSensor::SetLFDLevel(uint8_t level) {
  return SendCommand(kSetLfdLevelCommand, &level, 1, nullptr);
}

// Sends two requests in a fixed order, sub-codes 2 then 1 when flag is set and 4 then 3 otherwise.
// The second goes out whatever the first gave, and its result is the one returned.
int COrvaneHidSensor::ResetData(bool flag) {
  const uint16_t first = flag ? 2 : 4;
  const uint16_t second = flag ? 1 : 3;
  SendRawCommand(PAC_SET, VAT_RESET_DATA, first, nullptr, nullptr, 0, nullptr, 0, nullptr, false, false, false);
  return SendRawCommand(PAC_SET, VAT_RESET_DATA, second, nullptr, nullptr, 0, nullptr, 0, nullptr, false, false,
                        false);
}

int COrvaneHidSensor::StopCapture() { return SendCommand(kStopCaptureCommand, nullptr, 0, nullptr); }
