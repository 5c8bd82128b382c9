/*
 * Answers the information applet's commands from the current TokenState. Directory access takes
 * two steps: getChallenge stores 16 random bytes, then one read or write derives a key from them
 * and uses them up. The directory travels encrypted, followed by a 4-byte MAC that also covers the
 * challenge, which ties each message to its own exchange.
 */
#include "emulator/card/info_applet.h"

#include <openssl/crypto.h>

#include <algorithm>

#include "emulator/card/card_crypto.h"
#include "platform/random.h"
#include "platform/settings.h"

namespace emu {
namespace {

// First 4 bytes of the AES CBC-MAC (zero IV) over challenge || ciphertext.
std::optional<Bytes> directoryMac(const plat::SecureBytes& key, const Bytes& challenge, const Bytes& cipherText) {
  Bytes input = challenge;
  input.insert(input.end(), cipherText.begin(), cipherText.end());
  const auto chained = cbcEncrypt(BlockCipher::Aes, key.data(), {}, input.data(), input.size());
  if (!chained) return std::nullopt;
  // The last cipher block depends on all the input before it. The 16-byte challenge guarantees
  // that there is at least one block.
  const auto last = chained->end() - 16;
  return Bytes(last, last + 4);
}

}  // namespace

Reply InfoApplet::handle(const Command& c) {
  if (c.cla == 0x00 && c.ins == 0xCA) {
    if (c.p1 != 0x01 || c.p2 != 0x11) return status(kSwDataNotFound);
    const Bytes& csn = s().factory.csn;
    // Le can shorten the serial number but never extends it: Le 4 returns its first 4 bytes.
    const size_t n = std::min(csn.size(), static_cast<size_t>(c.le.value_or(256)));
    return ok(Bytes(csn.begin(), csn.begin() + static_cast<long>(n)));
  }
  if (c.cla == 0x00 && c.ins == 0x84) return getChallenge(c);
  if (c.cla == 0xA4 && c.ins == 0xFA) return readDirectory();
  if (c.cla == 0xA4 && c.ins == 0xFC) return writeDirectory(c);
  if (c.cla == 0x90 && c.ins == 0x88) {
    if (c.data.empty()) return status(kSwWrongLength);
    const auto answer = aesCmac(s().factory.deviceKey.data(), c.data.data(), c.data.size());
    if (!answer) return status(kSwConditionsNotSatisfied);
    return chainableOk(*answer);
  }
  if (c.cla == 0x90 && c.ins == 0xFE) return ok(s().factory.manufacture);
  // SELECT by name is taken by CardCore::run, so only the other forms of SELECT arrive here.
  if (c.cla == 0x00 && c.ins == 0xA4) return status(kSwNotFound);
  if (c.cla == 0x00 || c.cla == 0x90 || c.cla == 0xA4) return status(kSwInsNotSupported);
  return status(kSwClaNotSupported);
}

Reply InfoApplet::getChallenge(const Command& c) {
  if (!c.le) return status(kSwWrongLength);
  Bytes random(static_cast<size_t>(*c.le));
  if (!plat::randomBytes(random.data(), random.size())) return status(kSwConditionsNotSatisfied);
  // Only the first 16 bytes key the directory channel.
  challenge_.clear();
  // A shorter request, such as Le 8, still returns its bytes but leaves no challenge, so directory
  // commands are refused until a longer one is made.
  if (random.size() >= 16) challenge_.assign(random.begin(), random.begin() + 16);
  return ok(random);
}

std::optional<plat::SecureBytes> InfoApplet::takeChannelKey() {
  const Bytes& csn = s().factory.csn;
  Bytes d = csn;
  // The serial number followed by its complement, so 8 bytes become one 16-byte block. Encrypting
  // it under the master key gives a key for this card; encrypting the challenge under that gives
  // the key for this exchange.
  for (uint8_t b : csn) d.push_back(static_cast<uint8_t>(~b));
  const auto k1 = aesEcb(true, plat::settings().directoryMasterKey.data(), d.data(), d.size());
  if (!k1) return std::nullopt;
  return aesEcb(true, k1->data(), challenge_.data(), challenge_.size());
}

Reply InfoApplet::readDirectory() {
  if (challenge_.empty()) return status(kSwConditionsNotSatisfied);
  const Bytes challenge = challenge_;
  const auto k2 = takeChannelKey();
  // Cleared before the key is checked, so a failed attempt also spends the challenge. The MAC
  // still needs it, hence the copy above.
  challenge_.clear();
  if (!k2) return status(kSwConditionsNotSatisfied);
  const auto cipherText = aesEcb(true, k2->data(), s().directory.data(), s().directory.size());
  if (!cipherText) return status(kSwConditionsNotSatisfied);
  Bytes reply(cipherText->begin(), cipherText->end());
  const auto mac = directoryMac(*k2, challenge, reply);
  if (!mac) return status(kSwConditionsNotSatisfied);
  reply.insert(reply.end(), mac->begin(), mac->end());
  return ok(reply);
}

Reply InfoApplet::writeDirectory(const Command& c) {
  // Comes before the challenge is touched, so a command of the wrong length does not spend it.
  if (c.data.size() != kDirectoryLength + 4) return status(kSwWrongLength);
  if (challenge_.empty()) return status(kSwConditionsNotSatisfied);
  const Bytes challenge = challenge_;
  const auto k2 = takeChannelKey();
  challenge_.clear();
  if (!k2) return status(kSwConditionsNotSatisfied);
  const Bytes cipherText(c.data.begin(), c.data.begin() + kDirectoryLength);
  const auto mac = directoryMac(*k2, challenge, cipherText);
  // The MAC is compared in constant time and before anything is decrypted; the stored directory
  // changes only after every check has passed.
  if (!mac || CRYPTO_memcmp(mac->data(), c.data.data() + kDirectoryLength, 4) != 0)
    return status(kSwBadSecureMessaging);
  const auto plain = aesEcb(false, k2->data(), cipherText.data(), cipherText.size());
  if (!plain) return status(kSwConditionsNotSatisfied);
  s().directory.assign(plain->begin(), plain->end());
  return ok();
}

}  // namespace emu
