// HidCommandDescriptor: a prepared request as the I/O engine executes it.
// 70 bytes: byte 0 left zero (the engine writes the report id), bytes 1..63
// exactly as bytes 1..63 of the command report, then six one-byte flags.
#pragma once
#include <array>
#include <cstdint>

struct HidCommandDescriptor {
  static constexpr int kSize = 70;
  static constexpr int kFlagReceiveData = 64;
  static constexpr int kFlagSendData = 65;
  static constexpr int kFlagCopyReply = 66;
  static constexpr int kFlagSecondChannel = 67;
  static constexpr int kFlagWriteThenPoll = 68;
  static constexpr int kFlagNoTimeLimit = 69;

  std::array<uint8_t, kSize> bytes{};

  void clear() { bytes.fill(0); }
  bool flag(int offset) const { return bytes[offset] != 0; }
  void setFlag(int offset, bool on) { bytes[offset] = on ? 1 : 0; }

  bool receiveData() const { return flag(kFlagReceiveData); }
  bool sendData() const { return flag(kFlagSendData); }
  bool copyReply() const { return flag(kFlagCopyReply); }
  bool secondChannel() const { return flag(kFlagSecondChannel); }
  bool writeThenPoll() const { return flag(kFlagWriteThenPoll); }
  bool noTimeLimit() const { return flag(kFlagNoTimeLimit); }
};
