#include "platform/apdu_secrets.h"

namespace plat {
namespace {

constexpr size_t kHeaderBytes = 4;

bool isGetResponse(const uint8_t* apdu) { return apdu[0] == 0x00 && apdu[1] == 0xC0; }

}  // namespace

ApduSecrecy apduSecrecy(const uint8_t* apdu, size_t length) {
  ApduSecrecy secrecy;
  if (apdu == nullptr || length < kHeaderBytes) return secrecy;
  const uint8_t cla = apdu[0], ins = apdu[1], p1 = apdu[2], p2 = apdu[3];
  if (cla == 0x00 && ins == 0x20) secrecy.commandData = true;  // VERIFY: PIN or PIN block
  if (cla == 0x90 && ins == 0x24) secrecy.commandData = true;  // PUT KEY: PIN block
  if (cla == 0x90 && ins == 0x3C) secrecy.commandData = secrecy.replyData = true;  // key import
  if (cla == 0x90 && ins == 0x2E) secrecy.commandData = secrecy.replyData = true;  // private-key operation
  const bool rValue = p1 == 0x01 && p2 >= 0x41 && p2 <= 0x47;
  if (cla == 0x00 && ins == 0xCA && rValue) secrecy.replyData = true;    // GET DATA of an R value
  if (cla == 0x00 && ins == 0xDA && rValue) secrecy.commandData = true;  // PUT DATA of an R value
  return secrecy;
}

ApduSecrecy ApduSecrecyTracker::command(const uint8_t* apdu, size_t length) {
  ApduSecrecy secrecy = apduSecrecy(apdu, length);
  if (apdu != nullptr && length >= kHeaderBytes && isGetResponse(apdu)) {
    secrecy.replyData = chainedReplySecret_;
  } else {
    chainedReplySecret_ = secrecy.replyData;
  }
  return secrecy;
}

}  // namespace plat
