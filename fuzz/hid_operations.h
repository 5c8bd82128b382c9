// The sensor operations the HID fuzzers run and their recorder replays
// against the emulator: each reads device replies of another shape (reply
// values, data-in phases, polled replies, APDU replies).
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "device/controller/ctrl_hid.h"
#include "device/controller/user_list.h"
#include "device/hid/orvane_hid_sensor.h"

namespace fuzzops {

// Input layout shared by the fuzzers and the recorder: byte 0 bit 0 picks
// the device (0: 64-byte reports, 1: 512), byte 1 the number of operations,
// then one byte per operation, then the device's script.
constexpr size_t kMaxOperations = 16;
constexpr int kOperationCount = 12;
constexpr int kCaptureOperation = 5;

// What a caller relies on after a call; a device's reply must never break it.
inline void require(bool holds) {
  if (!holds) abort();
}

inline void requireApduReply(const lumora::ctrl::ApduReply& reply) {
  require(reply.dataLength >= 0 && reply.dataLength <= COrvaneHidSensor::kReplyBufferSize);
  require(reply.dataLength == 0 || reply.data != nullptr);
}

inline void runOperation(COrvaneHidSensor& sensor, uint8_t code) {
  switch (code % kOperationCount) {
    case 0:
      lumora::ctrl::readDeviceInfo(sensor);
      break;
    case 1: {
      lumora::ctrl::DatabaseInfo info;
      lumora::ctrl::readDatabaseInfo(sensor, info);
      std::vector<char> list(COrvaneHidSensor::kUserListCapacity);
      int length = 0;
      if (sensor.GetUserList(list.data(), static_cast<int>(list.size()), &length) == 0) {
        require(length >= 0 && length <= static_cast<int>(list.size()));
        lumora::ctrl::EnrolledIdTable table;
        lumora::ctrl::fillEnrolledIds(std::string_view(list.data(), static_cast<size_t>(length)), info.users,
                                      table);
      }
      break;
    }
    case 2: {
      char id[COrvaneHidSensor::kUserIdBytes + 1] = {};
      uint8_t value = 0;
      sensor.IdentifyLastTemplate(id, sizeof id, &value);
      require(memchr(id, 0, sizeof id) != nullptr);
      break;
    }
    case 3: {
      uint8_t value = 0;
      sensor.GetLastStatus(&value);
      break;
    }
    case 4: {
      uint8_t level = 0;
      sensor.GetLFDLevel(&level);
      break;
    }
    case kCaptureOperation:
      sensor.SendCommand(lumora::ctrl::kCmdCaptureSingle, nullptr, 0, nullptr);
      break;
    case 6:
      sensor.SendCommand(lumora::ctrl::kCmdExtractTemplate, nullptr, 0, nullptr);
      break;
    case 7: {
      uint8_t* answer = nullptr;
      int length = 0;
      if (sensor.ReceiveData(100, &answer, &length) == 0)
        require(answer != nullptr && length >= 0 && length <= COrvaneHidSensor::kReplyBufferSize);
      break;
    }
    case 8: {
      static constexpr uint8_t kAid[] = {0xD4, 0x10, 0x65, 0x09, 0x90, 0x00, 0x80};
      requireApduReply(lumora::ctrl::transmitApdu(sensor, 0x00, 0xA4, 0x04, 0x00, sizeof kAid, kAid, sizeof kAid));
      break;
    }
    case 9: {
      static constexpr uint8_t kGetData[] = {0x00, 0xCA, 0x01, 0x11, 0x5E};
      requireApduReply(lumora::ctrl::transmitRawApdu(sensor, kGetData, sizeof kGetData));
      break;
    }
    case 10:
      sensor.StopCapture();
      break;
    case 11:
      sensor.Login();
      break;
  }
}

}  // namespace fuzzops
