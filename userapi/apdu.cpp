/*
 * Builds short command APDUs, sends them through the device library and leaves the outcome in the
 * channel: reply bytes, reply length, status word and transport result. case2 and case3 both end
 * in exchange, which replaces what the previous command left, so a caller copies a reply before
 * sending the next command. selectApplet and command2 sit on top of them and turn status words
 * into result codes.
 */
#include "userapi/apdu.h"

#include <algorithm>
#include <cstring>

#include "platform/secure.h"
#include "userapi/result_codes.h"

namespace userapi {

namespace {
constexpr size_t kReplyArea = 300;
constexpr uint16_t kSwOk = 0x9000;
constexpr uint16_t kSwSelectedWithFci = 0x611B;
}  // namespace

int statusResult(uint16_t sw) {
  if (sw == kSwOk) return kOk;
  if (sw == 0x6A81) return kNoUser;
  return kRefused;
}

int ApduChannel::exchange(const uint8_t* apdu, int length) {
  uint8_t reply[kReplyArea];
  int replyLength = static_cast<int>(sizeof reply);
  uint16_t sw = 0;
  transport_ = device_.sendApdu(apdu, length, reply, &replyLength, &sw);
  sw_ = sw;
  if (transport_ == 0) {
    // The library reports what it copied; never take more than either buffer holds.
    const size_t n = std::min({static_cast<size_t>(std::max(replyLength, 0)), sizeof reply, response_.size()});
    // A reported length of 300 is cut to the 256 bytes of response_, and a negative one counts as
    // 0.
    std::memcpy(response_.data(), reply, n);
    replyLength_ = static_cast<int>(n);
  } else {
    // The old bytes stay in response_ after a failed transport; the zero length is what tells a
    // caller there is no reply.
    replyLength_ = 0;
  }
  plat::secureZero(reply, sizeof reply);
  return transport_;
}

int ApduChannel::case2(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, uint8_t le) {
  const uint8_t apdu[5] = {cla, ins, p1, p2, le};
  return exchange(apdu, 5);
}

int ApduChannel::case3(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, uint8_t lc, const uint8_t* data) {
  // The early returns leave sw_ and replyLength_ from the command before, so a caller must test
  // the result before reading either.
  if (lc > 0 && data == nullptr) return transport_ = DeviceLibrary::kUnbound;
  if (static_cast<size_t>(lc) + 5 > command_.size()) return transport_ = DeviceLibrary::kUnbound;
  command_[0] = cla;
  command_[1] = ins;
  command_[2] = p1;
  command_[3] = p2;
  command_[4] = lc;
  if (lc > 0) std::memcpy(command_.data() + 5, data, lc);
  const int result = exchange(command_.data(), 5 + lc);
  plat::secureZero(command_.data(), command_.size());
  return result;
}

int ApduChannel::selectApplet(const uint8_t (&aid)[7]) {
  if (case3(0x00, 0xA4, 0x04, 0x00, 7, aid) != 0) return kSelectFailed;
  return sw_ == kSwOk || sw_ == kSwSelectedWithFci ? kOk : kSelectFailed;
}

int ApduChannel::command2(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, uint8_t le) {
  if (case2(cla, ins, p1, p2, le) != 0) return kTransport;
  // The low byte of 61xx is the number of bytes waiting and becomes Le: 0x6110 fetches 16 bytes.
  // One GET RESPONSE is sent, and its status word replaces sw_ before it is mapped.
  if ((sw_ >> 8) == 0x61) {
    if (case2(0x00, 0xC0, 0x00, 0x00, static_cast<uint8_t>(sw_ & 0xFF)) != 0) return kTransport;
  }
  return statusResult(sw_);
}

void ApduChannel::wipe() {
  plat::secureZero(command_.data(), command_.size());
  plat::secureZero(response_.data(), response_.size());
  replyLength_ = 0;
}

}  // namespace userapi
