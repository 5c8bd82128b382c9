#include "manager/token_directory.h"

#include <cstring>
#include <optional>

#include "device/controller/ctrl_hid.h"
#include "platform/debug_sink.h"
#include "platform/secure.h"
#include "platform/settings.h"
#include "userapi/directory.h"

namespace manager {

namespace {

constexpr int kFailed = 1;
constexpr uint8_t kSelectInfoApplet[] = {0x00, 0xA4, 0x04, 0x00, 0x07, 0xD4, 0x10, 0x65, 0x09, 0x90, 0x00, 0x50};
constexpr uint8_t kGetCsn[] = {0x00, 0xCA, 0x01, 0x11, 0x08};
constexpr uint8_t kGetChallenge[] = {0x00, 0x84, 0x00, 0x00, 0x14};
constexpr uint8_t kReadDirectory[] = {0xA4, 0xFA, 0x00, 0x00, 0x54};
constexpr int kReplyArea = 258;

constexpr size_t kBusinessEntrySize = 16;
constexpr size_t kPersonEntrySize = 20;
constexpr int kPersonCount = 3;

// One exchange of a ready-made APDU whose status word must be 9000; the
// reply's data in `reply`, wiped when it goes.
struct Exchange {
  uint8_t reply[kReplyArea] = {};
  int length = 0;
  ~Exchange() { plat::secureZero(reply, sizeof reply); }

  uint16_t sw = 0;

  // The call's result alone.
  int call(CCtrlOrvaneSensor& controller, const uint8_t* apdu, int apduLength) {
    length = kReplyArea;
    sw = 0;
    return controller.TK_Tranceive(apdu, apduLength, reply, &length, &sw);
  }
  bool run(CCtrlOrvaneSensor& controller, const uint8_t* apdu, int apduLength) {
    return call(controller, apdu, apduLength) == 0 && sw == 0x9000;
  }
};

// The channel of one exchange: the information applet selected, the card
// key from the serial number, the challenge and the session key from it.
struct Channel {
  uint8_t challenge[userapi::kChallengeLength] = {};
  userapi::Block sessionKey{};
  ~Channel() {
    plat::secureZero(challenge, sizeof challenge);
    plat::secureZero(sessionKey.data(), sessionKey.size());
  }

  bool open(CCtrlOrvaneSensor& controller) {
    Exchange select;
    // The selection's status word is not looked at: the next step fails
    // on a token without the applet.
    if (select.call(controller, kSelectInfoApplet, sizeof kSelectInfoApplet) != 0) {
      plat::debugOutput("apduSelectTokenApplet50 fail\n");
      return false;
    }
    Exchange csn;
    if (!csn.run(controller, kGetCsn, sizeof kGetCsn) || csn.length < static_cast<int>(userapi::kCsnLength)) {
      return false;
    }
    std::optional<userapi::Block> cardKey =
        userapi::directoryCardKey(plat::settings().directoryMasterKey.data(), csn.reply);
    if (!cardKey) return false;
    Exchange draw;
    const bool drawn = draw.run(controller, kGetChallenge, sizeof kGetChallenge) &&
                       draw.length >= static_cast<int>(userapi::kChallengeLength);
    if (drawn) std::memcpy(challenge, draw.reply, sizeof challenge);
    std::optional<userapi::Block> key;
    if (drawn) key = userapi::directorySessionKey(*cardKey, challenge);
    plat::secureZero(cardKey->data(), cardKey->size());
    if (!key) return false;
    sessionKey = *key;
    plat::secureZero(key->data(), key->size());
    return true;
  }
};

}  // namespace

int readTokenDirectory(CCtrlOrvaneSensor& controller, DirectoryRecord& record) {
  Channel channel;
  if (!channel.open(controller)) return kFailed;
  Exchange read;
  if (!read.run(controller, kReadDirectory, sizeof kReadDirectory)) return kFailed;
  std::optional<userapi::Directory> plain = userapi::openDirectoryReply(
      read.reply, static_cast<size_t>(read.length), channel.sessionKey, channel.challenge);
  if (!plain) return kFailed;
  std::memcpy(record.data(), plain->data(), record.size());
  plat::secureZero(plain->data(), plain->size());
  if (record[0] != userapi::kEntryPresent) {
    record.fill(userapi::kEntryNotLoaded);
    record[0] = userapi::kEntryEmpty;
    for (int i = 0; i < kPersonCount; ++i) record[kBusinessEntrySize + i * kPersonEntrySize] = userapi::kEntryEmpty;
  }
  return 0;
}

int writeResetDirectory(CCtrlOrvaneSensor& controller, DirectoryRecord& record) {
  if (!controller.isOpened()) return kFailed;
  Channel channel;
  if (!channel.open(controller)) return kFailed;
  for (size_t k : {userapi::kBusinessSigningKey, userapi::kBusinessEncryptionKey, size_t{14}, size_t{15}}) {
    record[k] = userapi::kEntryNotLoaded;
  }
  for (int i = 0; i < kPersonCount; ++i) {
    uint8_t* person = record.data() + kBusinessEntrySize + i * kPersonEntrySize;
    person[userapi::kPersonSigningKey] = userapi::kEntryNotLoaded;
    person[userapi::kPersonEncryptionKey] = userapi::kEntryNotLoaded;
  }

  // The challenge, then the ciphertext (each block on its own) and its MAC.
  uint8_t macInput[userapi::kMacInputLength] = {};
  uint8_t* cipher = macInput + userapi::kChallengeLength;
  std::memcpy(macInput, channel.challenge, userapi::kChallengeLength);
  std::memcpy(cipher, record.data(), record.size());
  struct Wipe {
    uint8_t* bytes;
    size_t length;
    ~Wipe() { plat::secureZero(bytes, length); }
  } wipeInput{macInput, sizeof macInput};
  for (size_t block = 0; block < userapi::kDirectoryLength; block += 16) {
    if (userapi::aesEncryptBlock(cipher + block, channel.sessionKey.data()) != 0) return kFailed;
  }
  userapi::Block mac{};
  if (userapi::aesCbcMac(channel.sessionKey.data(), macInput, mac.data()) != 0) return kFailed;

  uint8_t data[userapi::kDirectoryReplyLength];
  std::memcpy(data, cipher, userapi::kDirectoryLength);
  std::memcpy(data + userapi::kDirectoryLength, mac.data(), 4);
  const lumora::ctrl::ApduReply reply =
      lumora::ctrl::transmitApdu(*controller.m_pHidSensor, 0xA4, 0xFC, 0x00, 0x00,
                                 static_cast<uint8_t>(sizeof data), data, sizeof data);
  if (reply.result != 0) return reply.result;
  return reply.sw == 0x9000 ? 0 : kFailed;
}

}  // namespace manager
