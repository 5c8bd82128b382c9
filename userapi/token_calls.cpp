// The exports that work on a directory entry's keys and certificates, the
// PIN login and its cache, and the information applet's commands.
#include <algorithm>
#include <array>
#include <cstring>

#include "platform/debug_sink.h"
#include "platform/secure.h"
#include "userapi/directory.h"
#include "userapi/result_codes.h"
#include "userapi/user_api.h"

namespace userapi {

namespace {
constexpr uint16_t kSwOk = 0x9000;
constexpr uint16_t kSwSecurity = 0x6982;
constexpr uint16_t kSwBlocked = 0x6984;
constexpr uint8_t kPinLength = 8;
constexpr size_t kEntrySize = state::kPersonEntrySize;
constexpr uint8_t kReadChunk = 240;
// The largest certificate a key slot holds; bioGetCertificate's caller
// passes no size, so no longer reply is taken.
constexpr size_t kCertificateCapacity = 2080;
constexpr size_t kRandomWorkBuffer = 1600;
constexpr size_t kRLength = 20;
// Upper bound on what deviceAuth() writes into its caller's buffer, which comes without a size.
constexpr size_t kDeviceAuthAnswer = 256;
constexpr int32_t kBusiness = 1, kPerson = 2;
constexpr int32_t kSigning = 1, kEncryption = 2;

// 1.2.410.200004.10.1.1.1, then the digest algorithms of the identity hash.
constexpr uint8_t kVidOid[] = {0x06, 0x0A, 0x2A, 0x83, 0x1A, 0x8C, 0x9A, 0x44, 0x0A, 0x01, 0x01, 0x01};
constexpr uint8_t kSha1Oid[] = {0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A};
constexpr uint8_t kSha256Oid[] = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};

SharedState* sharedState() { return SharedState::instance(); }

// In 63Cx the last digit is the number of tries left, so 63C2 means two more. The range stops at
// 63C4; 63C5 and above do not count as a refusal here.
bool isVerifyRefusal(uint16_t sw) { return (sw >= 0x63C0 && sw <= 0x63C4) || sw == kSwBlocked; }

void clearPinLogin() {
  if (SharedState* s = sharedState()) s->locked([](StateBytes& b) {
      b.setInt32(state::kPinLogin, 0);
      plat::secureZero(b.at(state::kPinCache), state::kPinCacheSize);
    });
}

// The idn starts at byte 1 of an entry, after the presence byte, so it fills bytes 1 to 10 of a
// business entry and bytes 1 to 13 of a person entry.
size_t idnLength(int32_t type) { return type == kBusiness ? 10 : 13; }
size_t keyOffset(int32_t type, int32_t kind) {
  if (type == kBusiness) return kind == kSigning ? kBusinessSigningKey : kBusinessEncryptionKey;
  return kind == kSigning ? kPersonSigningKey : kPersonEncryptionKey;
}
}  // namespace

// The identity hash inside a certificate, found by its byte pattern: its
// bytes and length (20 or 32), or 0 when there is none.
size_t findVidHash(const uint8_t* cert, size_t length, const uint8_t** hash) {
  // The result points into the certificate buffer rather than to a copy, so it must be used before
  // that buffer is overwritten.
  if (length < sizeof kVidOid + 1) return 0;
  for (size_t p = 0; p + 13 <= length; ++p) {
    if (std::memcmp(cert + p, kVidOid, sizeof kVidOid) != 0) continue;
    // The pattern is 12 bytes long and 4 more are skipped to reach the digest algorithm. With the
    // pattern at 100, the algorithm is expected at 116, a SHA-1 hash at 127 to 146 and a SHA-256
    // hash at 131 to 162.
    const size_t q = p + 16;
    // The length test stands first so that neither the comparison nor the later read of the hash
    // can run past the end of the certificate.
    if (q + 11 + kSha1Length <= length && std::memcmp(cert + q, kSha1Oid, sizeof kSha1Oid) == 0) {
      *hash = cert + q + 11;
      return kSha1Length;
    }
    if (q + 15 + kSha256Length <= length && std::memcmp(cert + q, kSha256Oid, sizeof kSha256Oid) == 0) {
      *hash = cert + q + 15;
      return kSha256Length;
    }
    // The first occurrence of the pattern decides: if neither algorithm follows it, the rest of
    // the certificate is not searched.
    return 0;
  }
  return 0;
}

// SEQUENCE { PrintableString idn, BIT STRING r }.
size_t buildVidInput(const uint8_t* idn, size_t n, const uint8_t r[kRLength], uint8_t* out) {
  out[0] = 0x30;
  // The content is 2 + n bytes of string and 2 + 1 + 20 bytes of bit string, hence n + 25. A
  // 13-byte idn gives a length byte of 38 and 40 bytes in all; a 10-byte one gives 35 and 37.
  out[1] = static_cast<uint8_t>(n + 25);
  out[2] = 0x13;
  out[3] = static_cast<uint8_t>(n);
  std::memcpy(out + 4, idn, n);
  out[4 + n] = 0x03;
  // 21 content bytes: the count of unused bits, which is zero, and the 20 bytes of r.
  out[5 + n] = 0x15;
  out[6 + n] = 0x00;
  std::memcpy(out + 7 + n, r, kRLength);
  return n + 27;
}

// The identity input hashed twice with the certificate hash's algorithm.
bool identityMatches(const uint8_t* idn, size_t n, const uint8_t r[kRLength], const uint8_t* hash, size_t hashLength) {
  // Sized for the longer idn, 13 bytes. A longer idn type would need a larger buffer here and in
  // the one-byte lengths of buildVidInput().
  uint8_t input[13 + 27];
  const size_t inputLength = buildVidInput(idn, n, r, input);
  uint8_t first[kSha256Length], second[kSha256Length];
  int len = 0;
  const bool sha1 = hashLength == kSha1Length;
  const auto digest = sha1 ? sha1Digest : sha256Digest;
  // The second digest runs over the binary output of the first, 20 or 32 bytes, not over the input
  // again. If either digest fails, the result is a mismatch.
  const bool done = digest(input, inputLength, first, &len) == 0 && digest(first, hashLength, second, &len) == 0;
  const bool same = done && std::memcmp(second, hash, hashLength) == 0;
  plat::secureZero(input, sizeof input);
  return same;
}

// Asks the device through findCurrentUser() on each call, which also rewrites the shared current
// user. A transport failure and a finger that belongs to no person both come back as kNoUser, and
// on success the index is 0 to 2, which loadEntry() relies on.
int32_t UserApi::requireUser(int32_t* user) {
  if (findCurrentUser(user) != kOk || *user < 0 || *user >= state::kPersonCount) return kNoUser;
  return kOk;
}

bool UserApi::pinLoggedIn() {
  SharedState* s = sharedState();
  int32_t flag = 0;
  return s != nullptr && s->locked([&](StateBytes& b) { flag = b.int32(state::kPinLogin); }) && flag != 0;
}

int32_t UserApi::checkPinLogin() {
  if (!pinLoggedIn()) return kNoPinLogin;
  // A later verification that matched no finger stops what the PIN login
  // allows until a finger matches again. Only the slot counts: the call
  // answers nonzero for a mismatch too, and one that gives no result leaves
  // the slot at no match.
  uint8_t slot = FingerDevice::kNoMatchSlot;
  uint8_t mode = 0;
  device_.certifyResult(&slot, &mode);
  return slot == FingerDevice::kNoMatchSlot ? kNoPinLogin : kOk;
}

int32_t UserApi::loadEntry(int32_t type, int32_t user, uint8_t entry[kEntrySize]) {
  SharedState* s = sharedState();
  if (s == nullptr) return kLoadFailed;
  // A business entry fills only 16 of the 20 bytes; clearing first keeps the last four at zero.
  // For a person the offset is 20 times the index, so user 2 is read from bytes 40 to 59 and the
  // index must already be in range.
  std::memset(entry, 0, kEntrySize);
  if (!s->locked([&](StateBytes& b) {
        if (type == kBusiness)
          std::memcpy(entry, b.at(state::kBusinessEntry), state::kBusinessEntrySize);
        else
          std::memcpy(entry, b.at(state::kPersonEntries + state::kPersonEntrySize * user), kEntrySize);
      }))
    return kLoadFailed;
  return kOk;
}

// Presents the PIN that loginPin() stored, so that an operation needs no PIN from its caller. The
// token applet must already be selected. The PIN is copied out under the lock and sent after it is
// released, so other processes do not wait for the token.
int32_t UserApi::verifyFromCache() {
  SharedState* s = sharedState();
  uint8_t pin[kPinLength] = {};
  if (s == nullptr || !s->locked([&](StateBytes& b) { std::memcpy(pin, b.at(state::kPinCache), kPinLength); }))
    return kTransport;
  const int sent = channel_.case3(0x00, 0x20, 0x00, 0x01, kPinLength, pin);
  // Wiped before the result is looked at, so that no return path after the command leaves the PIN
  // on the stack.
  plat::secureZero(pin, sizeof pin);
  if (sent != 0) return kTransport;
  // A cached PIN the token no longer takes would use up its tries: drop it.
  if (isVerifyRefusal(channel_.statusWord())) {
    plat::debugPrintf("LumoraTokenAPI: cached PIN refused (%04X), PIN login cleared\n", channel_.statusWord());
    clearPinLogin();
    return kNoPinLogin;
  }
  return kOk;
}

// Checks the PIN on the token and, once accepted, puts it in the shared block for
// verifyFromCache(). Exactly 8 bytes are read from the pointer, with no terminator looked for, so
// the caller must supply a full-length buffer.
int32_t UserApi::loginPin(int32_t handle, const uint8_t* pin) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (const int32_t checked = checkHandle(handle); checked != kOk) return checked;
  if (pin == nullptr) return kBadArgument;
  int32_t user = -1;
  if (requireUser(&user) != kOk) return kNoUser;
  if (channel_.selectApplet(kTokenApplet80) != kOk) return kSelectFailed;
  SharedState* s = sharedState();
  if (s == nullptr) return kTransport;
  s->locked([&](StateBytes& b) { b.setInt32(state::kHandleCopy, handle); });
  if (channel_.case3(0x00, 0x20, 0x00, 0x01, kPinLength, pin) != 0) return kTransport;
  const uint16_t sw = channel_.statusWord();
  if (sw == kSwOk) {
    // Flag and PIN change under one lock, so another process cannot see the login without its PIN.
    // The cache is 16 bytes and the PIN 8, so the upper half stays zero.
    s->locked([&](StateBytes& b) {
      b.setInt32(state::kPinLogin, 1);
      plat::secureZero(b.at(state::kPinCache), state::kPinCacheSize);
      std::memcpy(b.at(state::kPinCache), pin, kPinLength);
    });
    return kOk;
  }
  // A refusal is returned as the raw status word instead of a Result value, which lets the
  // application see the tries left: 63C2 arrives as 25538.
  if (isVerifyRefusal(sw)) return sw;
  return statusResult(sw);
}

int32_t UserApi::logoutPin(int32_t handle) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (const int32_t checked = checkHandle(handle); checked != kOk) return checked;
  int32_t user = -1;
  if (requireUser(&user) != kOk) return kNoUser;
  if (!pinLoggedIn()) return kNoPinLogin;
  clearPinLogin();
  return kOk;
}

// Asks for the certificate's length first, then reads the file in pieces. The length is handed out
// only after the last piece, so after a failure the buffer may be partly filled while the length
// is unchanged.
int32_t UserApi::readCertificateFile(int slot, uint8_t* buffer, size_t capacity, int32_t* length) {
  if (channel_.case2(0x00, 0xCA, 0x01, static_cast<uint8_t>(0x51 + slot), 0x02) != 0) return kTransport;
  if (channel_.statusWord() != kSwOk || channel_.replyLength() < 2) return kRefused;
  // Two bytes, high byte first: 05 DC means 1500 bytes.
  const size_t n = static_cast<size_t>(channel_.response()[0]) << 8 | channel_.response()[1];
  if (n == 0) return kNoKey;
  if (n > capacity) {
    plat::debugPrintf("LumoraTokenAPI: certificate of %zu bytes refused (room for %zu)\n", n, capacity);
    return kNoKey;
  }
  size_t pos = 0;
  while (pos < n) {
    const size_t chunk = std::min<size_t>(n - pos, kReadChunk);
    // With its top bit set, P1 names the file by short identifier and makes it current, 0x83 for
    // slot 0 and 0x87 for slot 1; the later reads give an offset into that file. For 600 bytes the
    // reads start at 0, 240 and 480, the last one asking for 120, with P1 P2 of 01 E0.
    const int sent = pos == 0 ? channel_.case2(0x00, 0xB0, static_cast<uint8_t>(0x80 | (4 * slot + 3)), 0x00, kReadChunk)
                              : channel_.case2(0x00, 0xB0, static_cast<uint8_t>(pos >> 8),
                                               static_cast<uint8_t>(pos & 0xFF), static_cast<uint8_t>(chunk));
    if (sent != 0) return kTransport;
    // The first read asks for 240 bytes even when the certificate is shorter, so the reply is
    // measured against the bytes needed, not the bytes requested.
    if (channel_.statusWord() != kSwOk || static_cast<size_t>(channel_.replyLength()) < chunk) return kRefused;
    std::memcpy(buffer + pos, channel_.response(), chunk);
    pos += chunk;
  }
  *length = static_cast<int32_t>(n);
  return kOk;
}

int32_t UserApi::readCertificateR(int slot, uint8_t* r) {
  const uint8_t p2 = static_cast<uint8_t>(0x41 + slot);
  if (channel_.case2(0x00, 0xCA, 0x01, p2, kRLength) != 0) return kTransport;
  if (channel_.statusWord() == kSwSecurity) {
    if (!pinLoggedIn()) return kRefused;
    if (const int32_t verified = verifyFromCache(); verified != kOk) return verified;
    if (channel_.case2(0x00, 0xCA, 0x01, p2, kRLength) != 0) return kTransport;
  }
  if (channel_.statusWord() != kSwOk) return statusResult(channel_.statusWord());
  if (channel_.replyLength() < static_cast<int>(kRLength)) return kRefused;
  std::memcpy(r, channel_.response(), kRLength);
  channel_.wipe();
  return kOk;
}

// Both kinds are checked through the signing slot: its r and its certificate must match the
// entry's idn before anything is returned as good. With a null r the comparison and the PIN are
// left out, but the signing certificate must still contain an identity hash.
int32_t UserApi::readCertificate(const uint8_t* entry, int32_t type, int32_t kind, uint8_t* buffer, size_t capacity,
                                 int32_t* length, uint8_t* r) {
  if (channel_.selectApplet(kTokenApplet80) != kOk) return kSelectFailed;
  const int signing = directoryKeySlot(entry[keyOffset(type, kSigning)]);
  const int wanted = directoryKeySlot(entry[keyOffset(type, kind)]);
  // An entry without a signing slot fails even if the encryption certificate is the one wanted.
  if (wanted < 0 || signing < 0) return kNoKey;
  if (r != nullptr) {
    if (const int32_t read = readCertificateR(signing, r); read != kOk) return read;
  }
  if (const int32_t read = readCertificateFile(signing, buffer, capacity, length); read != kOk) return read;
  const uint8_t* hash = nullptr;
  const size_t hashLength = findVidHash(buffer, static_cast<size_t>(*length), &hash);
  if (hashLength == 0) return kNoIdentityHash;
  if (r != nullptr && !identityMatches(entry + 1, idnLength(type), r, hash, hashLength)) {
    plat::secureZero(r, kRLength);
    return kIdentityCheckFailed;
  }
  // This read overwrites the buffer that the hash points into, so it has to come after the
  // comparison. The length is replaced too.
  if (kind == kEncryption) return readCertificateFile(wanted, buffer, capacity, length);
  return kOk;
}

// Needs a user but no PIN login, since it passes a null r and so never reads the protected value.
// The caller's buffer must have room for kCertificateCapacity bytes.
int32_t UserApi::getCertificate(int32_t handle, int32_t type, int32_t kind, uint8_t* cert, int32_t* certLength) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (checkOpen() != kOk) return kNotOpen;
  if (checkHandle(handle) != kOk || (type != kBusiness && type != kPerson) || (kind != kSigning && kind != kEncryption) ||
      cert == nullptr || certLength == nullptr)
    return kBadArgument;
  int32_t user = -1;
  if (requireUser(&user) != kOk) return kNoUser;
  SharedState* s = sharedState();
  if (s == nullptr || readTokenDirectory(channel_, *s, false) != 0) return kLoadFailed;
  uint8_t entry[kEntrySize];
  if (loadEntry(type, user, entry) != kOk) return kLoadFailed;
  return readCertificate(entry, type, kind, cert, kCertificateCapacity, certLength, nullptr);
}

// The certificate is read into a scratch buffer just to prove that r belongs to the entry. For
// either kind the value returned is the one stored with the signing slot.
int32_t UserApi::getRandom(int32_t handle, int32_t type, int32_t kind, uint8_t* r) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (const int32_t checked = checkHandle(handle); checked != kOk) return checked;
  int32_t user = -1;
  if (requireUser(&user) != kOk) return kNoUser;
  if (checkPinLogin() != kOk) return kNoPinLogin;
  if ((type != kBusiness && type != kPerson) || (kind != kSigning && kind != kEncryption) || r == nullptr)
    return kBadArgument;
  SharedState* s = sharedState();
  if (s == nullptr || readTokenDirectory(channel_, *s, false) != 0) return kLoadFailed;
  uint8_t entry[kEntrySize];
  if (loadEntry(type, user, entry) != kOk) return kLoadFailed;
  std::array<uint8_t, kRandomWorkBuffer> work{};
  std::array<uint8_t, kRLength> checked{};
  int32_t length = 0;
  const int32_t read = readCertificate(entry, type, kind, work.data(), work.size(), &length, checked.data());
  // The caller's buffer is touched only after the whole check has passed.
  if (read == kOk) std::memcpy(r, checked.data(), kRLength);
  plat::secureZero(checked.data(), checked.size());
  return read;
}

int32_t UserApi::answerWithResponse(uint8_t* out, size_t capacity, int32_t* length) {
  uint16_t sw = channel_.statusWord();
  // 61xx announces xx waiting bytes, fetched with one further command: 6180 asks for 128. A second
  // 61xx is not followed and is handled as an error.
  if ((sw >> 8) == 0x61) {
    if (channel_.case2(0x00, 0xC0, 0x00, 0x00, static_cast<uint8_t>(sw & 0xFF)) != 0) return kTransport;
    sw = channel_.statusWord();
  }
  if (sw != kSwOk) return statusResult(sw);
  // A reply longer than the caller's room is cut to fit, and the length reports the bytes copied.
  const size_t n = std::min(static_cast<size_t>(channel_.replyLength()), capacity);
  std::memcpy(out, channel_.response(), n);
  if (length != nullptr) *length = static_cast<int32_t>(n);
  return kOk;
}

// Selects the key, then runs the private key operation on one block. The slot becomes the key
// reference in steps of 16, so slot 0 is 0x10 and slot 2 is 0x30. The output needs room for as
// many bytes as the input has.
int32_t UserApi::keyOperation(int slot, uint8_t* out, const uint8_t* in, int32_t length) {
  // Without 90 00 the operation would run on whatever key was selected before.
  if (channel_.case3(0x90, 0x2A, 0x08, static_cast<uint8_t>((slot + 1) * 16), 0, nullptr) != 0) return kTransport;
  if (channel_.statusWord() != kSwOk) {
    plat::debugPrintf("LumoraTokenAPI: key slot %d not selected (%04X)\n", slot, channel_.statusWord());
    return kRefused;
  }
  int sent = 0;
  // A one-byte length field cannot express 256, so the larger block is split: its first byte
  // travels in P2 and the other 255 as data. A 128-byte block fits as it is.
  if (length == 128)
    sent = channel_.case3(0x90, 0x2E, 0x00, 0x00, 0x80, in);
  else if (length == 256)
    sent = channel_.case3(0x90, 0x2E, 0x01, in[0], 0xFF, in + 1);
  else
    return kBadArgument;
  if (sent != 0) return kTransport;
  const int32_t answered = answerWithResponse(out, static_cast<size_t>(length), nullptr);
  // After a decryption the channel's buffer holds the plain result.
  channel_.wipe();
  return answered;
}

// Selecting the applet, presenting the PIN and using the key must stay in this order and under one
// hold of the mutex; csn() or deviceAuth() on another thread would otherwise select a different
// applet in between.
int32_t UserApi::sign(int32_t handle, int32_t type, int32_t kind, uint8_t* out, const uint8_t* in, int32_t length) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (checkOpen() != kOk) return kNotOpen;
  int32_t user = -1;
  if (requireUser(&user) != kOk) return kNoUser;
  if (checkPinLogin() != kOk) return kNoPinLogin;
  if (checkHandle(handle) != kOk || (type != kBusiness && type != kPerson) || kind != kSigning || out == nullptr ||
      in == nullptr)
    return kBadArgument;
  SharedState* s = sharedState();
  if (s == nullptr || readTokenDirectory(channel_, *s, false) != 0) return kLoadFailed;
  uint8_t entry[kEntrySize];
  if (loadEntry(type, user, entry) != kOk) return kLoadFailed;
  if (channel_.selectApplet(kTokenApplet80) != kOk) return kSelectFailed;
  if (const int32_t verified = verifyFromCache(); verified != kOk) return verified;
  const int slot = directoryKeySlot(entry[keyOffset(type, kind)]);
  if (slot < 0) return kNoKey;
  return keyOperation(slot, out, in, length);
}

int32_t UserApi::decrypt(int32_t handle, int32_t type, int32_t kind, uint8_t* out, const uint8_t* in, int32_t length) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  // The handle is checked first here, while sign() checks it after user and PIN. A wrong handle
  // without a PIN login therefore gives kBadArgument here and kNoPinLogin there.
  if (const int32_t checked = checkHandle(handle); checked != kOk) return checked;
  int32_t user = -1;
  if (requireUser(&user) != kOk) return kNoUser;
  if (checkPinLogin() != kOk) return kNoPinLogin;
  if ((type != kBusiness && type != kPerson) || kind != kEncryption || out == nullptr || in == nullptr)
    return kBadArgument;
  SharedState* s = sharedState();
  if (s == nullptr || readTokenDirectory(channel_, *s, false) != 0) return kLoadFailed;
  uint8_t entry[kEntrySize];
  if (loadEntry(type, user, entry) != kOk) return kLoadFailed;
  const int slot = directoryKeySlot(entry[keyOffset(type, kind)]);
  // Tested before the PIN is presented, so a missing key costs no command to the token.
  if (slot < 0) return kNoKey;
  if (channel_.selectApplet(kTokenApplet80) != kOk) return kSelectFailed;
  if (const int32_t verified = verifyFromCache(); verified != kOk) return verified;
  return keyOperation(slot, out, in, length);
}

int32_t UserApi::tokenInfo(int32_t handle, int32_t type, uint8_t* out) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (const int32_t checked = checkHandle(handle); checked != kOk) return checked;
  int32_t user = -1;
  if (requireUser(&user) != kOk) return kNoUser;
  if ((type != kBusiness && type != kPerson) || out == nullptr) return kBadArgument;
  SharedState* s = sharedState();
  if (s == nullptr || readTokenDirectory(channel_, *s, false) != 0) return kLoadFailed;
  uint8_t entry[kEntrySize];
  if (loadEntry(type, user, entry) != kOk) return kLoadFailed;
  if (channel_.selectApplet(kTokenApplet80) != kOk) return kSelectFailed;
  // The caller needs 6 bytes. They are cleared before the read, so a missing key's byte stays zero
  // and the last three are zero on success.
  std::memset(out, 0, 6);
  if (const int32_t read = channel_.command2(0x00, 0xCA, 0x01, 0x91, 0x08); read != kOk) return read;
  if (channel_.replyLength() < 8) return kRefused;
  const uint8_t* list = channel_.response();
  const int signing = directoryKeySlot(entry[keyOffset(type, kSigning)]);
  const int encryption = directoryKeySlot(entry[keyOffset(type, kEncryption)]);
  // Byte 1 + slot of the list belongs to that slot, so the 8 bytes cover slots 0 to 6. With keys
  // in slots 0 and 1 the answer starts with 2, list[1], list[2].
  if (signing >= 0) out[1] = list[1 + signing];
  if (encryption >= 0) out[2] = list[1 + encryption];
  out[0] = static_cast<uint8_t>((signing >= 0) + (encryption >= 0));
  return kOk;
}

int32_t UserApi::idn(int32_t handle, int32_t type, char* out, int32_t* length) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (const int32_t checked = checkHandle(handle); checked != kOk) return checked;
  int32_t user = -1;
  if (requireUser(&user) != kOk) return kNoUser;
  if (checkPinLogin() != kOk) return kNoPinLogin;
  if ((type != kBusiness && type != kPerson) || out == nullptr || length == nullptr) return kBadArgument;
  SharedState* s = sharedState();
  if (s == nullptr || readTokenDirectory(channel_, *s, false) != 0) return kLoadFailed;
  uint8_t entry[kEntrySize];
  if (loadEntry(type, user, entry) != kOk) return kLoadFailed;
  if (entry[0] != kEntryPresent) return kNoUser;
  const size_t n = idnLength(type);
  // No terminator is written; the caller has to go by the length, 10 or 13.
  std::memcpy(out, entry + 1, n);
  *length = static_cast<int32_t>(n);
  return kOk;
}

int32_t UserApi::csn(int32_t handle, uint8_t* out, int32_t* length) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (const int32_t checked = checkHandle(handle); checked != kOk) return checked;
  if (out == nullptr || length == nullptr) return kBadArgument;
  // No requireUser() call comes before this, so the binding that findCurrentUser() would have
  // tested is tested here.
  if (!bound()) return kTransport;
  if (channel_.selectApplet(kTokenApplet50) != kOk) return kSelectFailed;
  if (const int32_t read = channel_.command2(0x00, 0xCA, 0x01, 0x11, kCsnLength); read != kOk) return read;
  if (channel_.replyLength() < static_cast<int>(kCsnLength)) return kRefused;
  // The serial number goes out behind two zero bytes, so the buffer must hold kCsnLength + 2.
  out[0] = out[1] = 0;
  std::memcpy(out + 2, channel_.response(), kCsnLength);
  *length = 2 + kCsnLength;
  return kOk;
}

int32_t UserApi::deviceAuth(int32_t handle, int32_t p2, const uint8_t* in, int32_t length, uint8_t* out,
                            int32_t* outLength) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (const int32_t checked = checkHandle(handle); checked != kOk) return checked;
  SharedState* s = sharedState();
  int32_t user = -1;
  // Takes the user number from the shared block, as setUserId() or the last findCurrentUser() left
  // it, without asking the device again.
  if (s == nullptr || !s->locked([&](StateBytes& b) { user = b.int32(state::kCurrentUser); }) || user < 0 ||
      user >= state::kPersonCount)
    return kNoUser;
  if (checkPinLogin() != kOk) return kNoPinLogin;
  // One length byte carries the challenge.
  if (length < 1 || length > 255 || in == nullptr || out == nullptr || outLength == nullptr) return kBadArgument;
  if (!bound()) return kTransport;
  if (channel_.selectApplet(kTokenApplet50) != kOk) return kSelectFailed;
  if (channel_.case3(0x90, 0x88, 0x00, static_cast<uint8_t>(p2), static_cast<uint8_t>(length), in) != 0)
    return kTransport;
  return answerWithResponse(out, kDeviceAuthAnswer, outLength);
}

int32_t UserApi::manufacture(int32_t handle, uint8_t* out, int32_t* length) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (const int32_t checked = checkHandle(handle); checked != kOk) return checked;
  if (out == nullptr || length == nullptr) return kBadArgument;
  if (!bound()) return kTransport;
  if (channel_.selectApplet(kTokenApplet50) != kOk) return kSelectFailed;
  if (const int32_t read = channel_.command2(0x90, 0xFE, 0x00, 0x00, 0x04); read != kOk) return read;
  // Four bytes are requested but three are enough, and only those three are passed on.
  if (channel_.replyLength() < 3) return kRefused;
  std::memcpy(out, channel_.response(), 3);
  *length = 3;
  return kOk;
}

int32_t UserApi::setUserId(uint32_t user) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (checkOpen() != kOk) return kNotOpen;
  int32_t current = -1;
  if (requireUser(&current) != kOk) return kNoUser;
  // The argument is unsigned, so the upper bound alone keeps it in 0 to 2, the range of the person
  // entries.
  if (user > 2) return kBadArgument;
  SharedState* s = sharedState();
  if (s == nullptr) return kNoUser;
  s->locked([&](StateBytes& b) { b.setInt32(state::kCurrentUser, static_cast<int32_t>(user)); });
  return kOk;
}

// Reports the person found by a fresh question to the device, not the number stored before the
// call.
int32_t UserApi::getUserId(uint32_t* user) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (checkOpen() != kOk) return kNotOpen;
  int32_t current = -1;
  if (requireUser(&current) != kOk) return kNoUser;
  if (user == nullptr) return kBadArgument;
  *user = static_cast<uint32_t>(current);
  return kOk;
}

}  // namespace userapi
