// RSAPublicKey and RSAPrivateKey (PKCS#1) in DER.
#include <cstring>
#include <vector>

#include "crypto/rsa/der_reader.h"
#include "crypto/rsa/der_writer.h"
#include "crypto/rsa/rsa_keys.h"
#include "platform/secure.h"

namespace {

using qvder::kInteger;
using qvder::kSequence;
constexpr int32_t kFirstBufferSize = 32;

// Writes the integers last to first, wraps them in a SEQUENCE and hands the
// encoding out under the caller's capacity rules.
int32_t encodeIntegers(uint8_t* out, int32_t* outLength, const BIGNUM* const* parts, int count) {
  if (!outLength) return QVRSA_NULL_ARGUMENT;
  // All parts are checked before the writer exists, so an incomplete key returns here with nothing
  // to release and *outLength untouched.
  for (int i = 0; i < count; ++i)
    if (!parts[i]) return QVRSA_COMPONENT_ABSENT;
  QVDerWriter writer;
  if (QVDer_Init(&writer, kFirstBufferSize)) return 13;
  int32_t status = 0;
  // The contents go in before the SEQUENCE header because the header carries their total length,
  // which is known only once the integers are written. Going from last to first leaves parts[0] at
  // the front of the encoding.
  for (int i = count - 1; i >= 0 && status == 0; --i) {
    // Scratch sized from the component itself, wiped after use.
    std::vector<uint8_t> scratch(size_t(BN_num_bytes(parts[i])) + 1);
    // 65537 gives the three bytes 01 00 01. Zero has no bytes, so length is 0, and the extra byte
    // in scratch keeps the buffer from being empty.
    const int length = BN_bn2bin(parts[i], scratch.data());
    status = QVDer_PutValue(&writer, kInteger, scratch.data(), length);
    // Runs before the loop tests status, so the copy of a private component is wiped even when the
    // write failed.
    plat::secureZero(scratch.data(), scratch.size());
  }
  if (status == 0) status = QVDer_Reserve(&writer, 7);
  if (status == 0) status = QVDer_PutHeader(&writer, kSequence, 0);
  if (status == 0) {
    const int32_t length = QVDer_Length(&writer);
    // The length is stored in all three cases: too little room, a full copy, and a null out, which
    // only asks for the size.
    if (out && *outLength < length) {
      status = QVRSA_BUFFER_TOO_SMALL;
    } else if (out) {
      std::memcpy(out, QVDer_Data(&writer), size_t(length));
    }
    *outLength = length;
  }
  // Every path after a successful init comes through here, so new error cases should set status
  // instead of returning.
  QVDer_Free(&writer);
  return status;
}

int32_t decodeIntegers(const uint8_t* der, int32_t derLength, BIGNUM** const* parts, int count) {
  if (derLength < 0) return QVRSA_BAD_DER;
  qvder::Reader reader(der, derLength);
  int32_t sequenceLength = 0;
  if (int32_t st = reader.header(kSequence, &sequenceLength)) return st;
  // Integers are read in the order of parts, which must match the encoder's. A failure midway can
  // leave earlier fields filled, so the caller still has to free the key.
  for (int i = 0; i < count; ++i)
    if (int32_t st = reader.integer(parts[i])) return st;
  return 0;
}

}  // namespace

extern "C" const BIGNUM* QVRsa_DefaultVersion(void) {
  // Made once, on first use, and shared by all callers for the life of the process; it must not be
  // freed or changed. If the allocation failed it stays null, and encoding a key without a version
  // then reports an absent component.
  static BIGNUM* const version = [] {
    BIGNUM* v = BN_new();
    if (v) BN_zero(v);
    return v;
  }();
  return version;
}

extern "C" int32_t QVRsa_EncodePublicKey(uint8_t* out, int32_t* outLength, const QVRsaPublicKey* key) {
  if (!key) return QVRSA_NULL_ARGUMENT;
  const BIGNUM* parts[] = {key->n, key->e};
  return encodeIntegers(out, outLength, parts, 2);
}

extern "C" int32_t QVRsa_DecodePublicKey(QVRsaPublicKey* key, const uint8_t* der, int32_t derLength) {
  if (!key || !der) return QVRSA_NULL_ARGUMENT;
  BIGNUM** parts[] = {&key->n, &key->e};
  return decodeIntegers(der, derLength, parts, 2);
}

extern "C" int32_t QVRsa_EncodePrivateKey(uint8_t* out, int32_t* outLength, const QVRsaPrivateKey* key) {
  if (!key) return QVRSA_NULL_ARGUMENT;
  // Generated keys have a null version, so the shared zero stands in for it. It is only read, and
  // the key's field stays null.
  const BIGNUM* parts[] = {key->version ? key->version : QVRsa_DefaultVersion(),
                           key->n, key->e, key->d, key->p, key->q, key->dP, key->dQ, key->qInv};
  return encodeIntegers(out, outLength, parts, 9);
}

extern "C" int32_t QVRsa_DecodePrivateKey(QVRsaPrivateKey* key, const uint8_t* der, int32_t derLength) {
  if (!key || !der) return QVRSA_NULL_ARGUMENT;
  BIGNUM** parts[] = {&key->version, &key->n, &key->e, &key->d, &key->p, &key->q, &key->dP, &key->dQ, &key->qInv};
  return decodeIntegers(der, derLength, parts, 9);
}
