// The key container: loading by kind, length, free, and the conversion from
// the certificate API's key kinds.
#include <openssl/bn.h>

#include "crypto/key/key.h"
#include "platform/secure.h"

namespace {

// Counts whole bytes, rounding the bit count up: 1023 bits give (1023 + 7) / 8 = 128. A null
// number has length 0 and is not an error, so a record whose number was never read still gets an
// answer.
int32_t bytesOf(const BIGNUM* value, int32_t* length) {
  if (!length) return QVKEY_NULL_ARGUMENT;
  *length = value ? (BN_num_bits(value) + 7) / 8 : 0;
  return 0;
}

// The no-op of the tables: the private-key lengths and KCDSA's encoders.
int32_t noOpEncode(uint8_t*, int32_t*, const QVKeyRecord*) { return 0; }
// Leaves the length as it finds it; QVKey_GetLength has zeroed it before the call, so a decoded
// private key reports length 0 with success.
int32_t noOpLength(int32_t*, const QVKeyRecord*) { return 0; }

int32_t rsaEncodePublic(uint8_t* out, int32_t* outLength, const QVKeyRecord* r) {
  return QVRsa_EncodePublicKey(out, outLength, &r->rsaPublic);
}
int32_t rsaDecodePublic(QVKeyRecord* r, const uint8_t* der, int32_t length) {
  return QVRsa_DecodePublicKey(&r->rsaPublic, der, length);
}
int32_t rsaPublicLength(int32_t* length, const QVKeyRecord* r) { return QVRsa_GetPublicKeyLength(length, &r->rsaPublic); }
int32_t rsaEncodePrivate(uint8_t* out, int32_t* outLength, const QVKeyRecord* r) {
  return QVRsa_EncodePrivateKey(out, outLength, &r->rsaPrivate);
}
int32_t rsaDecodePrivate(QVKeyRecord* r, const uint8_t* der, int32_t length) {
  return QVRsa_DecodePrivateKey(&r->rsaPrivate, der, length);
}
// Serves both KCDSA kinds: the public and the private number land in the same field, and the
// container's kind alone tells them apart later.
int32_t kcdsaDecode(QVKeyRecord* r, const uint8_t* der, int32_t length) {
  return QVKcdsa_ReadInteger(&r->kcdsa, der, length);
}
int32_t kcdsaPublicLength(int32_t* length, const QVKeyRecord* r) { return bytesOf(r->kcdsa.value, length); }

// Order within a table: encode, decode and length for the public half, then the same three for the
// private half. The unused half stays null, and QVKey_GetLength relies on that to pick the right
// length function.
constexpr QVKeyFunctions kRsaPublic{rsaEncodePublic, rsaDecodePublic, rsaPublicLength, nullptr, nullptr, nullptr};
constexpr QVKeyFunctions kRsaPrivate{nullptr, nullptr, nullptr, rsaEncodePrivate, rsaDecodePrivate, noOpLength};
constexpr QVKeyFunctions kKcdsaPublic{noOpEncode, kcdsaDecode, kcdsaPublicLength, nullptr, nullptr, nullptr};
constexpr QVKeyFunctions kKcdsaPrivate{nullptr, nullptr, nullptr, noOpEncode, kcdsaDecode, noOpLength};
// Every entry is null because the key lives behind a signer callback; QVKey_GetLength therefore
// answers QVKEY_NO_LENGTH for such a container.
constexpr QVKeyFunctions kExternal{};

// The kinds a container can be loaded as, with their family and table.
struct KindInfo {
  int32_t kind;
  int32_t family;
  const QVKeyFunctions* functions;
  // Picks the decoder in QVKey_FromDer, so it must agree with the half of the table that is
  // filled; the other half's decoder is null.
  bool isPrivate;
};
constexpr KindInfo kKinds[] = {
    {QV_KEY_RSA_PUBLIC, QV_KEY_FAMILY_RSA, &kRsaPublic, false},
    {QV_KEY_RSA_PRIVATE, QV_KEY_FAMILY_RSA, &kRsaPrivate, true},
    {QV_KEY_KCDSA_PUBLIC, QV_KEY_FAMILY_KCDSA, &kKcdsaPublic, false},
    {QV_KEY_KCDSA_PRIVATE, QV_KEY_FAMILY_KCDSA, &kKcdsaPrivate, true},
};

const KindInfo* kindInfo(int32_t kind) {
  for (const KindInfo& k : kKinds)
    if (k.kind == kind) return &k;
  return nullptr;
}

// Frees what a record of that kind holds; 11 for a kind it cannot hold.
int32_t releaseRecord(QVKeyRecord& record, int32_t kind) {
  switch (kind) {
    case QV_KEY_RSA_PUBLIC: return QVRsa_FreePublicKey(&record.rsaPublic);
    case QV_KEY_RSA_PRIVATE: return QVRsa_FreePrivateKey(&record.rsaPrivate);
    case QV_KEY_KCDSA_PUBLIC:
    case QV_KEY_KCDSA_PRIVATE:
      // Clears the digits before freeing them and accepts null. Resetting the pointer lets a
      // second release of the same record pass without a double free.
      BN_clear_free(record.kcdsa.value);
      record.kcdsa.value = nullptr;
      return 0;
    default: return QVKEY_NULL_ARGUMENT;
  }
}

// Zeroes the container but frees nothing, so numbers it owns have to be released first.
void wipe(QVKey* key) { plat::secureZero(key, sizeof *key); }

}  // namespace

extern "C" int32_t QVKey_KindOfCertKey(int32_t certKind) {
  switch (certKind) {
    case QV_CERT_KEY_RSA: return QV_KEY_RSA_PUBLIC;
    case QV_CERT_KEY_KCDSA:
    case QV_CERT_KEY_KCDSA1: return QV_KEY_KCDSA_PUBLIC;
    default: return QV_KEY_NONE;
  }
}

// The length of an RSA key is that of its modulus n in bytes. A null key also zeroes the caller's
// length.
extern "C" int32_t QVRsa_GetPublicKeyLength(int32_t* length, const QVRsaPublicKey* key) {
  if (!key) {
    if (length) *length = 0;
    return QVKEY_NULL_ARGUMENT;
  }
  return bytesOf(key->n, length);
}

extern "C" int32_t QVKey_FromDer(const uint8_t* der, int32_t length, QVKey* key, int32_t kind) {
  if (!key) return QVKEY_NULL_ARGUMENT;
  // The old content is overwritten, not released: a container that already holds a key must go
  // through QVKey_Free first. In return, the memory passed in may be uninitialised.
  wipe(key);
  const KindInfo* info = kindInfo(kind);
  if (!info) return QVKEY_NULL_ARGUMENT;
  const auto decode = info->isPrivate ? info->functions->decodePrivate : info->functions->decodePublic;
  const int32_t status = decode(&key->record, der, length);
  if (status != 0) {
    // What the decoder read before it failed.
    releaseRecord(key->record, kind);
    wipe(key);
    return status;
  }
  // Table, family and kind are set once decoding has succeeded, so a failed load leaves an
  // all-zero container.
  key->functions = info->functions;
  key->family = info->family;
  key->kind = kind;
  return 0;
}

extern "C" int32_t QVKey_Init(QVKey* key, QVRsaSigner signer, void* userData) {
  if (!key) return QVKEY_NULL_ARGUMENT;
  wipe(key);
  // The record stays zeroed. The kind is RSA private so that signing accepts the container, and
  // the signer is then used in place of the record.
  key->functions = &kExternal;
  key->signer = signer;
  key->signerData = userData;
  key->family = QV_KEY_FAMILY_RSA;
  key->kind = QV_KEY_RSA_PRIVATE;
  return 0;
}

extern "C" int32_t QVKey_GetLength(const QVKey* key, int32_t* length) {
  if (length) *length = 0;
  if (!key || !length) return QVKEY_NULL_ARGUMENT;
  const QVKeyFunctions* f = key->functions;
  // A wiped container has no table; that counts as an empty key, with length 0 and success.
  if (!f) return 0;
  int32_t status = QVKEY_NO_LENGTH;
  if (f->publicLength) status = f->publicLength(length, &key->record);
  else if (f->privateLength) status = f->privateLength(length, &key->record);
  if (status != 0) *length = 0;
  return status;
}

extern "C" int32_t QVKey_Free(QVKey* key) {
  if (!key) return QVKEY_NULL_ARGUMENT;
  // Must come before the wipe, which erases both the kind and the pointers needed here. The
  // container is wiped whatever the status.
  const int32_t status = releaseRecord(key->record, key->kind);
  wipe(key);
  return status;
}
