// The APDU routines of the user API: ready-made APDUs through sendAPDU on
// device slot 0, the reply data kept in the per-process response buffer
// (never more than it holds), the last status word, transport result and
// reply length recorded.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "userapi/device_library.h"

namespace userapi {

inline constexpr uint8_t kTokenApplet80[7] = {0xD4, 0x10, 0x65, 0x09, 0x90, 0x00, 0x80};
inline constexpr uint8_t kTokenApplet50[7] = {0xD4, 0x10, 0x65, 0x09, 0x90, 0x00, 0x50};

class ApduChannel {
 public:
  static constexpr size_t kBufferSize = 256;
  // A header and 255 data bytes: the 256-byte key operation block sends
  // its first byte in P2 and the other 255 as data.
  static constexpr size_t kCommandSize = 5 + 255;

  explicit ApduChannel(DeviceLibrary& device) : device_(device) {}

  // CLA INS P1 P2 Le. Returns the transport result (0 success).
  int case2(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, uint8_t le);
  // CLA INS P1 P2 Lc data (Lc 0: the header with Lc 00).
  int case3(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, uint8_t lc, const uint8_t* data);
  // SELECT by application identifier: 0 on 9000 or 611B, else 1.
  int selectApplet(const uint8_t (&aid)[7]);
  // A data-returning command as the exports treat it: transport failure 141,
  // 6A81 105, 61xx answered by GET RESPONSE, anything but 9000 then 104.
  int command2(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, uint8_t le);

  const uint8_t* response() const { return response_.data(); }
  int replyLength() const { return replyLength_; }
  uint16_t statusWord() const { return sw_; }
  int transport() const { return transport_; }
  void setTransport(int result) { transport_ = result; }
  // The response buffer also holds the SHA digests.
  uint8_t* responseBuffer() { return response_.data(); }
  void wipe();

 private:
  int exchange(const uint8_t* apdu, int length);

  DeviceLibrary& device_;
  std::array<uint8_t, kCommandSize> command_{};
  std::array<uint8_t, kBufferSize> response_{};
  uint16_t sw_ = 0;
  int transport_ = 0;
  int replyLength_ = 0;
};

// The result code of a status word after a command (9000 0, 6A81 105, else 104).
int statusResult(uint16_t sw);

}  // namespace userapi
