/*
 * Reads the token's user directory over a channel protected by derived keys and answers lookups in
 * the shared copy. readTokenDirectory runs the whole sequence: select the applet, fetch the serial
 * number, derive the card key, fetch a challenge, derive the session key, then read, check and
 * decrypt the directory. The order is fixed because each key needs the reply before it. The shared
 * block is written last, under its lock, once the plaintext is complete.
 */
#include "userapi/directory.h"

#include <cstring>

#include "platform/secure.h"
#include "platform/settings.h"
#include "userapi/result_codes.h"

namespace userapi {

namespace {
// Goes through all n bytes and gathers the differences, so the running time does not show where
// the first mismatch lies.
bool sameBytes(const uint8_t* a, const uint8_t* b, size_t n) {
  uint8_t diff = 0;
  for (size_t i = 0; i < n; ++i) diff |= static_cast<uint8_t>(a[i] ^ b[i]);
  return diff == 0;
}
}  // namespace

Block diversifier(const uint8_t csn[kCsnLength]) {
  Block d{};
  for (size_t i = 0; i < kCsnLength; ++i) {
    d[i] = csn[i];
    // Fills the upper half with the complement: a first byte of 0x12 gives d[0] = 0x12 and d[8] =
    // 0xED.
    d[kCsnLength + i] = static_cast<uint8_t>(~csn[i]);
  }
  return d;
}

std::optional<Block> directoryCardKey(const uint8_t master[16], const uint8_t csn[kCsnLength]) {
  const Block d = diversifier(csn);
  Block k1{};
  if (aesEncryptCbcBlock(d.data(), master, k1.data()) != 0) return std::nullopt;
  return k1;
}

std::optional<Block> directorySessionKey(const Block& cardKey, const uint8_t challenge[kChallengeLength]) {
  Block k2{};
  if (aesEncryptCbcBlock(challenge, cardKey.data(), k2.data()) != 0) return std::nullopt;
  return k2;
}

std::optional<Directory> openDirectoryReply(const uint8_t* reply, size_t length, const Block& sessionKey,
                                            const uint8_t challenge[kChallengeLength]) {
  // The exact length is settled before any copy, since the code below reads bytes 0 to 83 of the
  // reply without further checks.
  if (reply == nullptr || length != kDirectoryReplyLength) return std::nullopt;
  uint8_t macInput[kMacInputLength];
  // The challenge goes in front of the 80 ciphertext bytes, which ties the MAC to this exchange: a
  // reply recorded under another challenge does not match.
  std::memcpy(macInput, challenge, kChallengeLength);
  std::memcpy(macInput + kChallengeLength, reply, kDirectoryLength);
  Block mac{};
  const int rc = aesCbcMac(sessionKey.data(), macInput, mac.data());
  plat::secureZero(macInput, sizeof macInput);
  // Compares the first 4 bytes of the computed MAC with reply bytes 80 to 83. This comes before
  // decryption, so no plaintext is produced from a reply that fails.
  if (rc != 0 || !sameBytes(mac.data(), reply + kDirectoryLength, 4)) return std::nullopt;
  Directory plain{};
  std::memcpy(plain.data(), reply, kDirectoryLength);
  // Decrypts five 16-byte blocks in place. A failure part-way wipes the blocks already turned into
  // plaintext.
  for (size_t block = 0; block < kDirectoryLength; block += 16) {
    if (aesDecryptBlock(plain.data() + block, sessionKey.data()) != 0) {
      plat::secureZero(plain.data(), plain.size());
      return std::nullopt;
    }
  }
  return plain;
}

void storeDirectory(StateBytes& bytes, const Directory& plain) {
  std::memcpy(bytes.at(state::kBusinessEntry), plain.data(), state::kBusinessEntrySize);
  std::memcpy(bytes.at(state::kPersonEntries), plain.data() + state::kBusinessEntrySize,
              state::kPersonCount * state::kPersonEntrySize);
  // Without a present business entry the copies just made are overwritten: all directory bytes
  // become '0', then the four status bytes become 'X'. That 'X' matters, because
  // readTokenDirectory counts it as loaded and does not ask an empty token again.
  if (plain[0] == kEntryPresent) return;
  std::memset(bytes.at(0), kEntryNotLoaded, state::kDirectoryBytes);
  bytes.setByte(state::kBusinessEntry, kEntryEmpty);
  for (int i = 0; i < state::kPersonCount; ++i)
    bytes.setByte(state::kPersonEntries + i * state::kPersonEntrySize, kEntryEmpty);
}

int directoryKeySlot(uint8_t indexByte) {
  if (indexByte == kEntryNotLoaded) return -1;
  // The byte is a plain number, not a digit character: 3 gives slot 3, while 7 gives -1.
  return indexByte < kKeySlotCount ? indexByte : -1;
}

// The range check also keeps '0' (48) from being searched for, which would otherwise match every
// unused finger id. If two persons hold the same slot, the lower index wins.
int personForFinger(const StateBytes& bytes, uint8_t fingerSlot) {
  // The device has twelve fingerprint slots; '0' marks an unused finger id.
  if (fingerSlot >= kFingerSlotCount) return -1;
  for (int i = 0; i < state::kPersonCount; ++i) {
    const uint8_t* entry = bytes.at(state::kPersonEntries + i * state::kPersonEntrySize);
    if (entry[0] != kEntryPresent) continue;
    for (int f = 0; f < 4; ++f)
      if (entry[kPersonFingers + f] == fingerSlot) return i;
  }
  return -1;
}

int readTokenDirectory(ApduChannel& channel, SharedState& shared, bool force,
                       const std::function<void(StateBytes&)>& afterStore) {
  constexpr int kFailed = 1;
  if (!force) {
    bool loaded = false;
    // A lock that cannot be taken is a failure, not a reason to read the token anyway.
    if (!shared.locked([&](StateBytes& b) {
          const uint8_t status = b.byte(state::kBusinessEntry);
          loaded = status == kEntryPresent || status == kEntryEmpty;
        }))
      return kFailed;
    if (loaded) return kOk;
  }
  if (channel.selectApplet(kTokenApplet50) != kOk) return kFailed;

  // Each reply is taken only at the length the channel defines.
  if (channel.case2(0x00, 0xCA, 0x01, 0x11, kCsnLength) != 0 || channel.statusWord() != 0x9000 ||
      channel.replyLength() != static_cast<int>(kCsnLength))
    return kFailed;
  // Copied out because the challenge command below overwrites the channel's response buffer.
  uint8_t csn[kCsnLength];
  std::memcpy(csn, channel.response(), kCsnLength);
  std::optional<Block> k1 = directoryCardKey(plat::settings().directoryMasterKey.data(), csn);
  if (!k1) return kFailed;

  // Asks for 20 bytes but needs just the first 16, so a reply of 16 or more is accepted.
  if (channel.case2(0x00, 0x84, 0x00, 0x00, 0x14) != 0 || channel.statusWord() != 0x9000 ||
      channel.replyLength() < static_cast<int>(kChallengeLength)) {
    plat::secureZero(k1->data(), k1->size());
    return kFailed;
  }
  uint8_t challenge[kChallengeLength];
  std::memcpy(challenge, channel.response(), kChallengeLength);
  std::optional<Block> k2 = directorySessionKey(*k1, challenge);
  // The card key has done its work once the session key exists, so it is wiped before either
  // outcome is acted on.
  plat::secureZero(k1->data(), k1->size());
  if (!k2) return kFailed;

  std::optional<Directory> plain;
  // The length is not tested here: openDirectoryReply refuses anything but 84 bytes, and plain
  // then stays empty.
  if (channel.case2(0xA4, 0xFA, 0x00, 0x00, kDirectoryReplyLength) == 0 && channel.statusWord() == 0x9000)
    plain = openDirectoryReply(channel.response(), static_cast<size_t>(channel.replyLength()), *k2, challenge);
  plat::secureZero(k2->data(), k2->size());
  channel.wipe();
  if (!plain) return kFailed;
  // The store and afterStore share one lock, so other users of the block cannot see the new
  // directory without the data derived from it. The local plaintext is wiped whether or not the
  // lock was obtained.
  const bool stored = shared.locked([&](StateBytes& b) {
    storeDirectory(b, *plain);
    if (afterStore) afterStore(b);
  });
  plat::secureZero(plain->data(), plain->size());
  return stored ? kOk : kFailed;
}

}  // namespace userapi
