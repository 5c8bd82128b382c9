// The key derivations of the password-based schemes: PBKDF1, PBKDF2 and the
// PKCS#12 derivation, over the toolkit's hashes and HMAC.
#include <cstring>
#include <vector>

#include "crypto/hash.h"
#include "crypto/hmac.h"
#include "crypto/module_state.h"
#include "crypto/status.h"
#include "platform/secure.h"
#include "service/pbe/pbe.h"
#include "service/pki/pki_support.h"

namespace {

using plat::SecureBytes;

// Turns a password and a salt into key material by three independent routes, each of which checks
// the module guard, the hash id and the arguments, in that order, before it writes to out. PBKDF1
// and the PKCS#12 derivation hash through digestOf, while PBKDF2 runs on HMAC. PBKDF2 and PKCS#12
// produce output block by block, so a hash failure midway leaves the earlier blocks in out; PBKDF1
// copies its result only at the end. The small helpers let a null byte string count as an empty
// one throughout.
const uint8_t* bytesOf(const QVBinary* b) { return b != nullptr && b->length > 0 ? b->data : nullptr; }
size_t lengthOf(const QVBinary* b) { return b != nullptr && b->length > 0 ? size_t(b->length) : 0; }

// A byte string argument: null stands for empty; bytes missing behind a
// length, or a negative length, is refused.
bool validBytes(const QVBinary* b) { return b == nullptr || b->length == 0 || (b->length > 0 && b->data != nullptr); }

// The lower bound matters because the first hash is computed before the loops, so a count of 0
// would give the same result as 1.
bool validIterations(int32_t iterations) { return iterations >= 1 && iterations <= qvpki::kMaxIterations; }

// A plain range check, which relies on the hash ids from SHA1 to HAS160 being consecutive.
bool validHash(int32_t hash) { return hash >= QV_HASH_SHA1 && hash <= QV_HASH_HAS160; }

// Clears the context on every way out of digestOf, including the early failures.
struct Hash {
  QVHashContext context{};
  ~Hash() { QVHash_ClearContext(&context); }
};

// out = H(a || b).
int32_t digestOf(int32_t hash, const uint8_t* a, size_t aLength, const uint8_t* b, size_t bLength, uint8_t* out) {
  // out may be the same buffer as a, as the iteration loops use it: the input is absorbed by
  // Update before Final writes the digest.
  Hash h;
  int32_t status = QVHash_InitContext(&h.context, hash);
  if (status == 0) status = QVHash_Init(&h.context);
  if (status == 0 && aLength > 0) status = QVHash_Update(&h.context, a, aLength);
  if (status == 0 && bLength > 0) status = QVHash_Update(&h.context, b, bLength);
  if (status == 0) status = QVHash_Final(&h.context, out);
  return status;
}

}  // namespace

extern "C" int32_t QVPBKDF1(const QVBinary* password, const QVBinary* salt, uint8_t* out, int32_t n, int32_t iterations,
                            int32_t hash) {
  if (int32_t status = QVCrypto_EntryGuard()) return status;
  if (!validHash(hash)) return QV_ERR_BAD_HASH_ID;
  const int digestLength = QVHash_GetDigestLength(hash);
  // PBKDF1 makes a single digest and never chains blocks, so n cannot exceed the digest's length.
  if (out == nullptr || n < 1 || n > digestLength || !validBytes(password) || !validBytes(salt) ||
      !validIterations(iterations))
    return QV_PKI_ARGUMENT;
  SecureBytes t(static_cast<size_t>(digestLength));
  int32_t status = digestOf(hash, bytesOf(password), lengthOf(password), bytesOf(salt), lengthOf(salt), t.data());
  // Starts at 1 because the hash above is the first iteration: a count of 3 runs this loop twice.
  for (int32_t i = 1; status == 0 && i < iterations; ++i)
    status = digestOf(hash, t.data(), t.size(), nullptr, 0, t.data());
  if (status == 0) std::memcpy(out, t.data(), size_t(n));
  return status;
}

extern "C" int32_t QVPBKDF2(int32_t hash, uint8_t* out, const QVBinary* password, const QVBinary* salt,
                            int32_t iterations, int32_t n) {
  if (int32_t status = QVCrypto_EntryGuard()) return status;
  if (!validHash(hash)) return QV_ERR_BAD_HASH_ID;
  const int digestLength = QVHash_GetDigestLength(hash);
  if (out == nullptr || n < 1 || !validBytes(password) || !validBytes(salt) || !validIterations(iterations))
    return QV_PKI_ARGUMENT;
  const size_t hLength = size_t(digestLength);
  SecureBytes u(hLength), block(hLength);
  // The HMAC message of each block's first round: the salt followed by four bytes for the block
  // number.
  SecureBytes first(lengthOf(salt) + 4);
  if (lengthOf(salt) > 0) std::memcpy(first.data(), salt->data, lengthOf(salt));
  // Only the n bytes asked for are written, the last block cut short.
  for (uint32_t index = 1, written = 0; written < uint32_t(n); ++index) {
    // The block number goes in big-endian and counts from 1, so the first block ends in 00 00 00
    // 01 and block 258 in 00 00 01 02.
    for (int i = 0; i < 4; ++i) first[lengthOf(salt) + size_t(i)] = uint8_t(index >> (24 - 8 * i));
    size_t length = hLength;
    int32_t status =
        QVHmac_Compute(hash, bytesOf(password), lengthOf(password), first.data(), first.size(), u.data(), &length);
    if (status != 0) return status;
    // The block is the XOR of all rounds, so it starts as the first round's value, and u goes on
    // as the input of the next.
    block = u;
    for (int32_t j = 1; j < iterations; ++j) {
      // Set again before each call because length is passed by pointer and carries the buffer's
      // room in.
      length = hLength;
      status = QVHmac_Compute(hash, bytesOf(password), lengthOf(password), u.data(), hLength, u.data(), &length);
      if (status != 0) return status;
      for (size_t k = 0; k < hLength; ++k) block[k] ^= u[k];
    }
    // With a 20-byte digest and n = 50 the blocks contribute 20, 20 and 10 bytes.
    const uint32_t take = uint32_t(n) - written < hLength ? uint32_t(n) - written : uint32_t(hLength);
    std::memcpy(out + written, block.data(), take);
    written += take;
  }
  return 0;
}

extern "C" int32_t QVPKCS12_DeriveKey(const QVBinary* salt, int32_t n, uint8_t* out, int32_t id, int32_t iterations,
                                      const QVBinary* password, int32_t hash) {
  if (int32_t status = QVCrypto_EntryGuard()) return status;
  if (!validHash(hash)) return QV_ERR_BAD_HASH_ID;
  const int u = QVHash_GetDigestLength(hash);
  const int v = QVHash_GetBlockLength(hash);
  if (out == nullptr || n < 1 || id < 1 || id > 3 || !validBytes(password) || !validBytes(salt) ||
      !validIterations(iterations))
    return QV_PKI_ARGUMENT;
  const size_t vLength = size_t(v);
  // The password as a BMPString with its terminating zero: 00 b per byte.
  SecureBytes bmp(2 * lengthOf(password) + 2, 0);
  // The high byte of each pair stays zero from the fill: 41 42 becomes 00 41 00 42 00 00. An empty
  // password still yields the two terminating zeros.
  for (size_t i = 0; i < lengthOf(password); ++i) bmp[2 * i + 1] = password->data[i];
  // I = S || P, each repeated to a whole number of v-byte blocks.
  auto repeated = [vLength](const uint8_t* bytes, size_t length, SecureBytes& into) {
    // An empty salt adds no block at all; this also keeps the modulo below from dividing by zero.
    if (length == 0) return;
    // Rounds up to whole blocks: with 64-byte blocks, 8 bytes of salt fill 64 and 70 bytes fill
    // 128.
    const size_t total = (length + vLength - 1) / vLength * vLength;
    for (size_t i = 0; i < total; ++i) into.push_back(bytes[i % length]);
  };
  SecureBytes input;
  repeated(bytesOf(salt), lengthOf(salt), input);
  repeated(bmp.data(), bmp.size(), input);
  // A whole block filled with the id is hashed in front of I, so the same password and salt give
  // unrelated bytes for key, IV and MAC key.
  const SecureBytes diversifier(vLength, uint8_t(id));
  SecureBytes a(static_cast<size_t>(u)), b(vLength);
  for (int32_t written = 0;;) {
    int32_t status = digestOf(hash, diversifier.data(), vLength, input.data(), input.size(), a.data());
    for (int32_t i = 1; status == 0 && i < iterations; ++i)
      status = digestOf(hash, a.data(), a.size(), nullptr, 0, a.data());
    if (status != 0) return status;
    const int32_t take = n - written < u ? n - written : u;
    std::memcpy(out + written, a.data(), size_t(take));
    written += take;
    if (written == n) return 0;
    // Every block I_j of I becomes (I_j + B + 1) mod 2^(8v), B = A repeated.
    for (size_t i = 0; i < vLength; ++i) b[i] = a[i % a.size()];
    for (size_t j = 0; j < input.size(); j += vLength) {
      // Starting the carry at 1 supplies the + 1 of the formula.
      unsigned carry = 1;
      // Adds from the last byte to the first, as blocks are big-endian numbers. FF + 01 with the
      // initial carry is 257: 01 is stored and 1 carried on. The carry left after the first byte
      // is dropped, which is the reduction mod 2^(8v).
      for (size_t k = vLength; k-- > 0;) {
        carry += unsigned(input[j + k]) + b[k];
        input[j + k] = uint8_t(carry);
        carry >>= 8;
      }
    }
  }
}
