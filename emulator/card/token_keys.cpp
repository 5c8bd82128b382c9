// The token applet's key commands: challenge and device authentication, key
// generation, key selection, the RSA operation and wrapped key import.
#include <openssl/crypto.h>

#include <algorithm>

#include "emulator/card/token_applet.h"
#include "platform/random.h"
#include "platform/settings.h"

namespace emu {
namespace {

// The chunks below fill this without gap or overlap: 224 + 224 + 194.
constexpr size_t kPrivateRecordLength = 642;

// The offset doubles as the chunk's identity: putPrivateKey() looks it up from P1 P2.
struct Chunk {
  size_t offset;
  size_t plainLength;
};
constexpr std::array<Chunk, 3> kChunks = {{{0, 224}, {0xE0, 224}, {0x1C0, 194}}};

// A decrypted chunk longer than its plain length must end in 80 00.. padding.
bool paddingGood(const plat::SecureBytes& text, size_t plainLength, size_t block) {
  if (text.size() < plainLength) return false;
  if (text.size() == plainLength) return true;
  // At most one block of padding is accepted. The last chunk under a 16-byte block cipher arrives
  // as 208 bytes: 194 of data, 80, then 13 zeros.
  if (text.size() - plainLength > block || text[plainLength] != 0x80) return false;
  return std::all_of(text.begin() + static_cast<long>(plainLength) + 1, text.end(), [](uint8_t b) { return b == 0; });
}

// P1 values with which setKey() opens an import. An unlisted value makes it refuse the command.
std::optional<BlockCipher> importCipher(uint8_t p1) {
  switch (p1) {
    case 0x19: return BlockCipher::TripleDes;
    case 0x29: return BlockCipher::Seed;
    case 0x49: return BlockCipher::Aes;
    default: return std::nullopt;
  }
}

}  // namespace

// The record is wiped while its buffer is still held. The fresh Import has slot -1, which
// putPrivateKey() takes as no import under way, and no chunk marked received.
void TokenApplet::dropImport() {
  plat::secureZero(import_.record.data(), import_.record.size());
  import_ = Import{};
}

Reply TokenApplet::getChallenge(const Command& c) {
  if (!c.le) return status(kSwWrongLength);
  Bytes random(static_cast<size_t>(*c.le));
  if (!plat::randomBytes(random.data(), random.size())) return status(kSwConditionsNotSatisfied);
  // Replaces an earlier unused challenge. Other lengths are handed out as asked, but
  // externalAuthenticate() accepts only one of 16 bytes.
  challenge_ = random;
  return ok(random);
}

// Both sides derive a card key from the serial number and from that a session key from the
// challenge. The host proves itself with 32 bytes, and the card answers with 4 bytes of its own.
Reply TokenApplet::externalAuthenticate(const Command& c) {
  if (c.data.size() != 32) return status(kSwWrongLength);
  if (challenge_.size() != 16) return status(kSwConditionsNotSatisfied);
  // Copied because the steps below still need it after the member is cleared. From here on, a
  // failure also cancels an earlier authentication.
  const Bytes rc = challenge_;
  challenge_.clear();  // one attempt per challenge
  authenticated_ = false;
  const auto cipher = cipherFromId(s().factory.cipherId);
  if (!cipher) return status(kSwConditionsNotSatisfied);
  const plat::Settings& settings = plat::settings();

  // The serial number followed by its complement: 8 bytes become 16, and a first byte 4C gives a
  // ninth byte B3.
  Bytes d = s().factory.csn;
  for (uint8_t b : s().factory.csn) d.push_back(static_cast<uint8_t>(~b));
  const auto ck = cbcEncrypt(*cipher, settings.controlMasterKey.data(), {}, d.data(), d.size());
  if (!ck) return status(kSwConditionsNotSatisfied);
  // The challenge enters here, so the derived key changes with it.
  const auto sk = cbcEncrypt(*cipher, ck->data(), {}, rc.data(), rc.size());
  if (!sk) return status(kSwConditionsNotSatisfied);

  plat::SecureBytes hostInput(settings.controlFiller.begin(), settings.controlFiller.end());
  hostInput.insert(hostInput.end(), rc.begin(), rc.end());
  const auto expected = cbcEncrypt(*cipher, sk->data(), {}, hostInput.data(), hostInput.size());
  if (!expected || CRYPTO_memcmp(expected->data(), c.data.data(), 32) != 0)
    return status(kSwSecurityNotSatisfied);

  // The host's input was filler then challenge; the card's is the reverse, so its answer is not a
  // piece of what the host just sent.
  plat::SecureBytes cardInput(rc.begin(), rc.end());
  cardInput.insert(cardInput.end(), settings.controlFiller.begin(), settings.controlFiller.end());
  const auto mac = cbcEncrypt(*cipher, sk->data(), {}, cardInput.data(), cardInput.size());
  if (!mac) return status(kSwConditionsNotSatisfied);
  authenticated_ = true;
  // The answer is the first 4 bytes of the last cipher block, which in CBC depends on all the
  // input before it.
  const size_t last = mac->size() - blockSize(*cipher);
  return ok(Bytes(mac->begin() + static_cast<long>(last), mac->begin() + static_cast<long>(last) + 4));
}

Reply TokenApplet::generateKeyPair(const Command& c) {
  // P1 counts slots from 1, so 0 becomes -1 and is refused.
  const int slot = c.p1 - 1;
  if (slot < 0 || slot >= s().slots()) return status(kSwWrongP1P2);
  int bits = 0;
  if ((c.p2 & 0x0F) == 1) bits = 1024;
  if ((c.p2 & 0x0F) == 2) bits = 2048;
  if (bits == 0) return status(kSwWrongP1P2);
  if (c.data.size() != 4) return status(kSwWrongLength);
  if (c.data != Bytes{0x00, 0x01, 0x00, 0x01}) return status(kSwWrongData);
  if ((s().factory.statusByte & 0x80) && !authenticated_) return status(kSwSecurityNotSatisfied);

  if (session_.shortModulusCount > 0) {
    // A modulus a byte short: the record's first modulus byte is then zero.
    --session_.shortModulusCount;
    // 1024 becomes 1016 and 2048 becomes 2040; blockLength() stays 128 or 256, so the modulus is
    // padded with one zero byte.
    bits -= 8;
  }
  std::unique_ptr<RsaKey> key = RsaKey::generate(bits);
  if (!key) return status(kSwConditionsNotSatisfied);
  Bytes& publicFile = s().files[4 * slot + 3];
  // A 1024-bit record takes 134 of the file's 262 bytes, so without this the tail of a longer old
  // record would remain. The old key and file are untouched if generation fails.
  std::fill(publicFile.begin(), publicFile.end(), 0);
  const Bytes record = key->publicRecord();
  std::copy(record.begin(), record.end(), publicFile.begin());
  s().keys[slot] = std::move(key);
  return ok();
}

// P1 08 chooses the key for keyOperation(); the cipher values prepare putPrivateKey() instead and
// leave that choice alone.
Reply TokenApplet::setKey(const Command& c) {
  const int slots = s().slots();
  if (c.p1 == 0x08) {
    if (c.p2 == 0x88) {
      keyChoice_ = KeyChoice::Issuer;
      return ok();
    }
    // P2 30 gives slot 2; P2 00 gives -1 and is refused.
    const int slot = c.p2 / 16 - 1;
    if (c.p2 % 16 != 0 || slot < 0 || slot >= slots) return status(kSwWrongP1P2);
    if (!s().keys[slot]) return status(kSwDataNotFound);
    keyChoice_ = KeyChoice::Slot;
    keySlot_ = slot;
    return ok();
  }
  const auto cipher = importCipher(c.p1);
  const int slot = c.p2 - 0x81;
  if (!cipher || slot < 0 || slot >= slots) return status(kSwWrongP1P2);
  if (c.data.size() != blockSize(*cipher)) return status(kSwWrongLength);
  // The session key comes from keyOperation() with the issuer key, so that exchange must come
  // before an import.
  if (sessionKey_.empty()) return status(kSwConditionsNotSatisfied);
  // Sent before every chunk: the chunks already received for this slot and
  // cipher stay.
  if (import_.slot != slot || import_.cipher != *cipher) {
    dropImport();
    import_.slot = slot;
    import_.cipher = *cipher;
    import_.record.assign(kPrivateRecordLength, 0);
  }
  import_.iv = c.data;
  return ok();
}

Reply TokenApplet::keyOperation(const Command& c) {
  Bytes block;
  if (c.p1 == 0x00 && c.p2 == 0x00) {
    block = c.data;
  } else if (c.p1 == 0x01) {
    if (c.data.size() != 255) return status(kSwWrongLength);
    // A 256-byte block is one more than a short command's data can hold, so P2 carries its first
    // byte and the data the other 255.
    block.assign(256, c.p2);
    std::copy(c.data.begin(), c.data.end(), block.begin() + 1);
  } else {
    return status(kSwWrongP1P2);
  }
  if (keyChoice_ == KeyChoice::Issuer) {
    if (block.size() != s().issuerKey->blockLength()) return status(kSwWrongLength);
    auto key = s().issuerKey->decryptPkcs1(block);
    if (!key || key->size() != 16) return status(kSwWrongData);
    // Chunks received under the previous session key are discarded, so setKey() must open the
    // import again.
    dropImport();
    sessionKey_ = std::move(*key);
    return ok();
  }
  // The slot is looked up again, as the key is dereferenced below.
  if (keyChoice_ != KeyChoice::Slot || !s().keys[keySlot_]) return status(kSwConditionsNotSatisfied);
  if (!session_.pinVerified) return status(kSwSecurityNotSatisfied);
  const RsaKey& key = *s().keys[keySlot_];
  if (block.size() != key.blockLength()) return status(kSwWrongLength);
  auto result = key.rawPrivate(block);
  plat::secureZero(block.data(), block.size());
  if (!result) return status(kSwWrongData);
  return chainableOk(std::move(*result));
}

// Chunks may come in any order, and a repeated one overwrites the first. The one that completes
// the set triggers the parsing of the record.
Reply TokenApplet::putPrivateKey(const Command& c) {
  const size_t offset = static_cast<size_t>(c.p1) << 8 | c.p2;
  const auto chunk = std::find_if(kChunks.begin(), kChunks.end(), [&](const Chunk& k) { return k.offset == offset; });
  if (chunk == kChunks.end()) return status(kSwWrongData);
  if (import_.slot < 0 || sessionKey_.empty()) return status(kSwConditionsNotSatisfied);
  const size_t block = blockSize(import_.cipher);
  if (c.data.empty() || c.data.size() % block != 0) return status(kSwWrongData);
  const auto text = cbcDecrypt(import_.cipher, sessionKey_.data(), import_.iv, c.data.data(), c.data.size());
  if (!text || !paddingGood(*text, chunk->plainLength, block)) return status(kSwWrongData);
  // Only the plain length is copied; the padding would run into the next chunk or past the record.
  std::copy_n(text->begin(), chunk->plainLength, import_.record.begin() + static_cast<long>(offset));
  import_.received[static_cast<size_t>(chunk - kChunks.begin())] = true;
  if (!std::all_of(import_.received.begin(), import_.received.end(), [](bool b) { return b; })) return ok();

  std::unique_ptr<RsaKey> key = RsaKey::fromRecord(import_.record.data(), import_.record.size());
  // Taken before dropImport() sets it to -1. The import ends even when the record is bad, but the
  // slot's old key is then kept.
  const int slot = import_.slot;
  dropImport();
  if (!key) return status(kSwWrongData);
  s().keys[slot] = std::move(key);
  return ok();
}

}  // namespace emu
