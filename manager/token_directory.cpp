#include "manager/token_directory.h"

#include <cstring>
#include <optional>

#include "device/controller/ctrl_hid.h"
#include "platform/secure.h"
#include "platform/settings.h"
#include "userapi/directory.h"

namespace manager {

namespace {

constexpr int kFailed = 1;
constexpr uint16_t kSwOk = 0x9000;
constexpr uint8_t kSelectInfoApplet[] = {0x00, 0xA4, 0x04, 0x00, 0x07, 0xD4, 0x10, 0x65, 0x09, 0x90, 0x00, 0x50};
constexpr int kSelectReplyArea = 258;
constexpr uint8_t kChallengeLe = 0x14;
constexpr size_t kMacLength = 4;
// Key index bytes the reset leaves empty.
constexpr size_t kBusinessKeyBytes[] = {11, 12, 14, 15};
constexpr size_t kPersonKeyBytes[] = {14, 15};
constexpr uint8_t kNoKey = '0';
constexpr size_t kStatusOffsets[] = {0, 16, 36, 56};

// One exchange through the controller's sensor; the reply's data are copied
// into `out` (when given, at most `capacity` bytes) and the sensor's copy is
// wiped.
struct Exchange {
  int result = 0;
  uint16_t sw = 0;
  size_t length = 0;
};

Exchange exchange(CCtrlOrvaneSensor& controller, uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, uint8_t lc,
                  const uint8_t* data, int dataLength, uint8_t* out = nullptr, size_t capacity = 0) {
  Exchange e;
  const lumora::ctrl::ApduReply reply =
      lumora::ctrl::transmitApdu(*controller.m_pHidSensor, cla, ins, p1, p2, lc, data, dataLength);
  e.result = reply.result;
  e.sw = reply.sw;
  e.length = reply.dataLength > 0 ? static_cast<size_t>(reply.dataLength) : 0;
  if (out != nullptr && reply.data != nullptr) std::memcpy(out, reply.data, e.length < capacity ? e.length : capacity);
  controller.m_pHidSensor->WipeReceivedData();
  return e;
}

// The channel's opening steps: the applet, the card serial number, a fresh
// challenge and the session key K2 derived from them.
struct Channel {
  userapi::Block sessionKey{};
  uint8_t challenge[userapi::kChallengeLength] = {};
  ~Channel() {
    plat::secureZero(sessionKey.data(), sessionKey.size());
    plat::secureZero(challenge, sizeof challenge);
  }
};

int openChannel(CCtrlOrvaneSensor& controller, Channel& channel, bool* selectFailed) {
  if (selectFailed != nullptr) *selectFailed = false;
  if (!controller.isOpened()) return kFailed;
  // The selection's status word is not looked at: a token without the
  // applet fails at the next command.
  uint8_t selectReply[kSelectReplyArea];
  int selectLength = sizeof selectReply;
  uint16_t sw = 0;
  const int selected =
      controller.TK_Tranceive(kSelectInfoApplet, sizeof kSelectInfoApplet, selectReply, &selectLength, &sw);
  plat::secureZero(selectReply, sizeof selectReply);
  if (selected != 0) {
    if (selectFailed != nullptr) *selectFailed = true;
    return kFailed;
  }

  uint8_t csn[userapi::kCsnLength];
  Exchange e = exchange(controller, 0x00, 0xCA, 0x01, 0x11, userapi::kCsnLength, nullptr, 0, csn, sizeof csn);
  // Exactly the serial number: another applet's longer answer is no serial number.
  if (e.result != 0 || e.sw != kSwOk || e.length != sizeof csn) return kFailed;
  std::optional<userapi::Block> cardKey = userapi::directoryCardKey(plat::settings().directoryMasterKey.data(), csn);
  if (!cardKey) return kFailed;

  uint8_t challengeReply[kChallengeLe];
  e = exchange(controller, 0x00, 0x84, 0x00, 0x00, kChallengeLe, nullptr, 0, challengeReply, sizeof challengeReply);
  const bool challengeRead = e.result == 0 && e.sw == kSwOk && e.length >= sizeof channel.challenge;
  if (challengeRead) std::memcpy(channel.challenge, challengeReply, sizeof channel.challenge);
  plat::secureZero(challengeReply, sizeof challengeReply);
  std::optional<userapi::Block> sessionKey;
  if (challengeRead) sessionKey = userapi::directorySessionKey(*cardKey, channel.challenge);
  plat::secureZero(cardKey->data(), cardKey->size());
  if (!sessionKey) return kFailed;
  channel.sessionKey = *sessionKey;
  plat::secureZero(sessionKey->data(), sessionKey->size());
  return 0;
}

}  // namespace

DirectoryRecord::~DirectoryRecord() { plat::secureZero(bytes_.data(), bytes_.size()); }

int readTokenDirectory(CCtrlOrvaneSensor& controller, DirectoryRecord& record, bool* selectFailed) {
  Channel channel;
  if (openChannel(controller, channel, selectFailed) != 0) return kFailed;

  uint8_t reply[userapi::kDirectoryReplyLength + 1];
  const Exchange e = exchange(controller, 0xA4, 0xFA, 0x00, 0x00, userapi::kDirectoryReplyLength, nullptr, 0, reply,
                              sizeof reply);
  std::optional<userapi::Directory> plain;
  if (e.result == 0 && e.sw == kSwOk) {
    // A reply of any other length than 84 bytes is refused, a longer one too.
    plain = userapi::openDirectoryReply(reply, e.length, channel.sessionKey, channel.challenge);
  }
  plat::secureZero(reply, sizeof reply);
  if (!plain) return kFailed;

  std::memcpy(record.data(), plain->data(), kDirectoryRecordLength);
  plat::secureZero(plain->data(), plain->size());
  if (record.business()[0] != userapi::kEntryPresent) {
    record.fill(userapi::kEntryNotLoaded);
    for (size_t at : kStatusOffsets) record.data()[at] = userapi::kEntryEmpty;
  }
  return 0;
}

int writeResetDirectory(CCtrlOrvaneSensor& controller, const DirectoryRecord& record) {
  Channel channel;
  if (openChannel(controller, channel, nullptr) != 0) return kFailed;

  // The plaintext: the record with no key left, then four zero bytes.
  uint8_t command[userapi::kDirectoryReplyLength] = {};
  std::memcpy(command, record.data(), kDirectoryRecordLength);
  for (size_t at : kBusinessKeyBytes) command[at] = kNoKey;
  for (int k = 0; k < kPersonCount; ++k)
    for (size_t at : kPersonKeyBytes) command[kBusinessEntryLength + k * kPersonEntryLength + at] = kNoKey;

  bool sealed = true;
  for (size_t block = 0; block < userapi::kDirectoryLength && sealed; block += 16)
    sealed = userapi::aesEncryptBlock(command + block, channel.sessionKey.data()) == 0;
  uint8_t macInput[userapi::kMacInputLength];
  std::memcpy(macInput, channel.challenge, userapi::kChallengeLength);
  std::memcpy(macInput + userapi::kChallengeLength, command, userapi::kDirectoryLength);
  userapi::Block mac{};
  sealed = sealed && userapi::aesCbcMac(channel.sessionKey.data(), macInput, mac.data()) == 0;
  plat::secureZero(macInput, sizeof macInput);
  if (!sealed) {
    plat::secureZero(command, sizeof command);
    return kFailed;
  }
  std::memcpy(command + userapi::kDirectoryLength, mac.data(), kMacLength);

  const Exchange e = exchange(controller, 0xA4, 0xFC, 0x00, 0x00, userapi::kDirectoryReplyLength, command,
                              sizeof command);
  plat::secureZero(command, sizeof command);
  if (e.result != 0) return e.result;
  return e.sw == kSwOk ? 0 : kFailed;
}

}  // namespace manager
