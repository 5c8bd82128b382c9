/*
 * Answers the token's commands: handle() picks a handler from the class and instruction bytes, and
 * the handler returns data or a status word. Handlers work on the card state behind s(), on the
 * PIN flag in the shared session, and on transient fields such as the current file, challenge and
 * key choice. reset() clears those fields but leaves card state and PIN flag alone. s() goes
 * through a reference to the owner's pointer, so a state put in its place is seen at the next
 * call, and that pointer must not be null.
 */
#include "emulator/card/token_applet.h"

#include <openssl/crypto.h>

#include <algorithm>

#include "emulator/card/hex.h"

namespace emu {
namespace {

// Longer text is cut and shorter text filled with spaces, which keeps the fields of tokenInfo() at
// fixed offsets.
Bytes padded(const std::string& text, size_t width) {
  Bytes out(width, ' ');
  std::copy_n(text.begin(), std::min(text.size(), width), out.begin());
  return out;
}

// The low digit is the count: 3 tries give 63C3, none gives 63C0.
uint16_t triesLeft(int tries) { return static_cast<uint16_t>(0x63C0 | (tries & 0x0F)); }

// Without Le the limit is 256. An object longer than the limit is cut and still answered with
// ok().
Reply upTo(const Bytes& object, const Command& c) {
  const size_t n = std::min(object.size(), static_cast<size_t>(c.le.value_or(256)));
  return ok(Bytes(object.begin(), object.begin() + static_cast<long>(n)));
}

}  // namespace

Bytes TokenApplet::fci() const {
  // 6F 19 | 84 07 AID | A5 0E | 53 0C: format, issuer reference data at
  // 16..22 (of which 19 is the version and 20 the slot count), cipher at 23.
  Bytes f = {0x6F, 0x19, 0x84, 0x07};
  // The length bytes above are literals and must follow any change in size: 2 + 7 (AID) + 2 + 14 =
  // 25, which is 19 hex.
  f.insert(f.end(), kTokenAid.begin(), kTokenAid.end());
  const Bytes rest = {0xA5, 0x0E, 0x53, 0x0C, 0x01, 0x4C, 0x4D, 0x01, s().factory.fciVersion,
                      s().factory.slotCount, static_cast<uint8_t>(kMaxPinTries), 0x00,
                      s().factory.cipherId, 0x00, 0x00, 0x00};
  f.insert(f.end(), rest.begin(), rest.end());
  return f;
}

// With an 8-byte serial number the record is 32 + 32 + 16 + 8 + 6 = 94 bytes.
Bytes TokenApplet::tokenInfo() const {
  Bytes info = padded(s().factory.name, 32);
  const Bytes maker = padded("Lumora", 32);
  const Bytes model = padded("LT-100", 16);
  info.insert(info.end(), maker.begin(), maker.end());
  info.insert(info.end(), model.begin(), model.end());
  info.insert(info.end(), s().factory.csn.begin(), s().factory.csn.end());
  // Maximum and minimum PIN length, hardware and firmware versions.
  const Bytes tail = {16, 6, 1, 0, 1, 0};
  info.insert(info.end(), tail.begin(), tail.end());
  return info;
}

void TokenApplet::reset() {
  currentFile_ = 0;
  challenge_.clear();
  authenticated_ = false;
  keyChoice_ = KeyChoice::None;
  // Wiped first, because clear() alone would leave the key bytes in the buffer. keySlot_ can stay,
  // as it is read only while keyChoice_ is Slot.
  plat::secureZero(sessionKey_.data(), sessionKey_.size());
  sessionKey_.clear();
  dropImport();
}

Reply TokenApplet::handle(const Command& c) {
  if (c.cla == 0x00) {
    switch (c.ins) {
      case 0xA4: return selectFile(c);
      case 0xB0: return readBinary(c);
      case 0xD6: return updateBinary(c);
      case 0xCA: return getData(c);
      case 0xDA: return putData(c);
      case 0x20: return verify(c);
      case 0x84: return getChallenge(c);
      case 0x82: return externalAuthenticate(c);
      default: return status(kSwInsNotSupported);
    }
  }
  if (c.cla == 0x90) {
    switch (c.ins) {
      case 0x24: return putKey(c);
      case 0x46: return generateKeyPair(c);
      case 0x2A: return setKey(c);
      case 0x2E: return keyOperation(c);
      case 0x3C: return putPrivateKey(c);
      case 0x0C: return certClear(c);
      default: return status(kSwInsNotSupported);
    }
  }
  return status(kSwClaNotSupported);
}

Reply TokenApplet::selectFile(const Command& c) {
  if (c.p1 != 0x00) return status(kSwWrongP1P2);
  if (c.data.size() != 2 || c.data[0] != 0xF8 || !s().file(c.data[1])) return status(kSwNotFound);
  currentFile_ = c.data[1];
  return ok();
}

// P1 P2 of 84 10 means file 4 at offset 16, while 01 20 means offset 288 in the current file. The
// offset is not checked against the file size here; the callers do that.
TokenApplet::Address TokenApplet::address(const Command& c) {
  // P1 bit 7: P1 names the file (which becomes current) and P2 is the
  // offset; otherwise P1 P2 is the offset in the current file.
  if (c.p1 & 0x80) {
    const int number = c.p1 & 0x7F;
    if (!s().file(number)) return {nullptr, 0, kSwNotFound};
    currentFile_ = number;
    return {s().file(number), c.p2, kSwOk};
  }
  // currentFile_ is 0 until a file is chosen, and file(0) is null.
  if (!s().file(currentFile_)) return {nullptr, 0, kSwNoCurrentFile};
  return {s().file(currentFile_), static_cast<size_t>(c.p1) << 8 | c.p2, kSwOk};
}

Reply TokenApplet::readBinary(const Command& c) {
  const Address at = address(c);
  if (!at.file) return status(at.sw);
  const Bytes& f = *at.file;
  // An offset equal to the size is refused too, so the subtraction below cannot wrap and at least
  // one byte is left.
  if (at.offset >= f.size()) return status(kSwWrongOffset);
  const size_t n = std::min(f.size() - at.offset, static_cast<size_t>(c.le.value_or(256)));
  const auto begin = f.begin() + static_cast<long>(at.offset);
  return ok(Bytes(begin, begin + static_cast<long>(n)));
}

Reply TokenApplet::updateBinary(const Command& c) {
  const Address at = address(c);
  if (!at.file) return status(at.sw);
  Bytes& f = *at.file;
  // Files keep their size: a write that would pass the end is refused whole.
  if (c.data.empty() || at.offset + c.data.size() > f.size()) return status(kSwWrongLength);
  std::copy(c.data.begin(), c.data.end(), f.begin() + static_cast<long>(at.offset));
  return ok();
}

Reply TokenApplet::getData(const Command& c) const {
  if (c.p1 != 0x01) return status(kSwDataNotFound);
  const int slots = s().slots();
  const uint8_t tag = c.p2;
  if (tag == 0x11) return upTo(tokenInfo(), c);
  if (tag == 0x91) return upTo(s().certList, c);
  if (tag == 0x92) return upTo(Bytes{s().factory.statusByte}, c);
  if (tag == 0xF0) {
    Bytes record = s().issuerKey->publicRecord();
    return upTo(record, c);
  }
  // Tag 43 reads entry 2. These objects need a verified PIN; the lengths at 51 and up do not.
  if (tag >= 0x41 && tag < 0x41 + slots) {
    if (!session_.pinVerified) return status(kSwSecurityNotSatisfied);
    return upTo(s().rValues[tag - 0x41], c);
  }
  if (tag >= 0x51 && tag < 0x51 + slots) return upTo(s().certLengths[tag - 0x51], c);
  return status(kSwDataNotFound);
}

Reply TokenApplet::putData(const Command& c) {
  if (c.p1 != 0x01) return status(kSwDataNotFound);
  const int slots = s().slots();
  const uint8_t tag = c.p2;
  Bytes* object = nullptr;
  if (tag == 0x91) object = &s().certList;
  if (tag >= 0x41 && tag < 0x41 + slots) object = &s().rValues[tag - 0x41];
  if (tag >= 0x51 && tag < 0x51 + slots) object = &s().certLengths[tag - 0x51];
  // Tags that getData() builds on the fly, such as 11 and F0, leave the pointer null and end here.
  if (!object) return status(kSwDataNotFound);
  // An exact match keeps the object sizes that TokenState::load() insists on.
  if (c.data.size() != object->size()) return status(kSwWrongLength);
  *object = c.data;
  return ok();
}

Reply TokenApplet::verify(const Command& c) {
  if (c.p1 != 0x00 || c.p2 != 0x01) return status(kSwWrongP1P2);
  TokenState& t = s();
  // Tested first, so a blocked PIN gives this answer even to the right PIN or an empty query.
  if (t.pinTries <= 0) return status(kSwPinBlocked);
  // Empty data asks for the state and costs no try.
  if (c.data.empty()) return session_.pinVerified ? ok() : status(triesLeft(t.pinTries));
  // A wrong length counts as a failed try. The comparison takes the same time wherever the bytes
  // differ.
  const bool match = c.data.size() == t.pin.size() && CRYPTO_memcmp(c.data.data(), t.pin.data(), t.pin.size()) == 0;
  if (match) {
    t.pinTries = kMaxPinTries;
    session_.pinVerified = true;
    return ok();
  }
  // A wrong PIN also cancels an earlier success. The last failure answers 63C0, and later calls
  // report the PIN as blocked.
  session_.pinVerified = false;
  --t.pinTries;
  return status(triesLeft(t.pinTries));
}

Reply TokenApplet::putKey(const Command& c) {
  if (c.p1 != 0x85 || c.p2 != 0x01) return status(kSwWrongP1P2);
  if (c.data.size() != 8) return status(kSwWrongLength);
  s().pin.assign(c.data.begin(), c.data.end());
  s().pinTries = kMaxPinTries;
  return ok();
}

Reply TokenApplet::certClear(const Command& c) {
  if (!s().file(c.p1)) return status(kSwNotFound);
  s().clearFile(c.p1);
  // Clearing a slot's fourth file also deletes its private key, so a choice of that key must be
  // dropped with it.
  if (keyChoice_ == KeyChoice::Slot && !s().keys[keySlot_]) keyChoice_ = KeyChoice::None;
  return ok();
}

// The challenge and session key are shown as present or absent, not by value.
nlohmann::json TokenApplet::describe() const {
  return {{"currentFile", currentFile_},
          {"authenticated", authenticated_},
          {"challenge", !challenge_.empty()},
          {"sessionKey", !sessionKey_.empty()}};
}

}  // namespace emu
