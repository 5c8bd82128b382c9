// Single key components as big-endian bytes, and freeing keys.
#include <cstring>
#include <initializer_list>

#include "crypto/bigint/big_integer.h"
#include "crypto/rsa/rsa_keys.h"

namespace {

BIGNUM** publicSlot(QVRsaPublicKey* key, int32_t component) {
  // Returns the address of the field, not the number, so one lookup serves both the setter, which
  // may have to create the number, and the getter. Null means an unknown component number.
  return component == 1 ? &key->n : component == 2 ? &key->e : nullptr;
}

BIGNUM** privateSlot(QVRsaPrivateKey* key, int32_t component) {
  // The order of this table is the numbering callers use, so entries must not move. It counts from
  // 0, the public one from 1: component 1 is e here but n in a public key.
  BIGNUM** slots[] = {&key->n, &key->e, &key->d, &key->p, &key->q, &key->dP, &key->dQ, &key->qInv};
  return component >= 0 && component < 8 ? slots[component] : nullptr;
}

int32_t setComponent(BIGNUM** slot, const uint8_t* bytes, int32_t length) {
  if (length < 0 || (length > 0 && !bytes)) return QVRSA_NULL_ARGUMENT;
  // A number already in the slot is overwritten in place; only an empty slot gets a new one.
  if (*slot) return BN_bin2bn(bytes, length, *slot) ? 0 : 13;
  QVBigInteger_FromBytes(bytes, length, slot);
  return *slot ? 0 : 13;
}

int32_t getComponent(uint8_t* out, int32_t* length, const BIGNUM* value) {
  if (!length) return QVRSA_NULL_ARGUMENT;
  if (!value) return QVRSA_COMPONENT_ABSENT;
  // Bits rounded up to whole bytes: 65537 has 17 bits, and (17 + 7) / 8 = 3. Zero needs 0 bytes.
  const int32_t needed = (BN_num_bits(value) + 7) / 8;
  // A null out is a length query whatever *length holds: the needed size is stored and the status
  // is 0.
  if (*length < needed || !out) {
    *length = needed;
    return out ? QVRSA_BUFFER_TOO_SMALL : 0;
  }
  *length = BN_bn2bin(value, out);
  return 0;
}

// Takes the pointer by reference so that the key's own field becomes null and a second free of the
// same key does nothing.
void clear(BIGNUM*& b) {
  BN_clear_free(b);
  b = nullptr;
}

}  // namespace

extern "C" int32_t QVRsa_FreePublicKey(QVRsaPublicKey* key) {
  if (!key) return 0;
  clear(key->n);
  clear(key->e);
  return 0;
}

extern "C" int32_t QVRsa_FreePrivateKey(QVRsaPrivateKey* key) {
  if (!key) return 0;
  // Frees version too, although it has no component number. The structure itself stays with the
  // caller.
  for (BIGNUM** b : {&key->version, &key->n, &key->e, &key->d, &key->p, &key->q, &key->dP, &key->dQ, &key->qInv})
    clear(*b);
  return 0;
}

extern "C" int32_t QVRsa_SetPublicKeyComponent(QVRsaPublicKey* key, const uint8_t* bytes, int32_t length,
                                               int32_t component) {
  if (!key) return QVRSA_NULL_ARGUMENT;
  BIGNUM** slot = publicSlot(key, component);
  return slot ? setComponent(slot, bytes, length) : QVRSA_BAD_COMPONENT;
}

extern "C" int32_t QVRsa_GetPublicKeyComponent(uint8_t* out, int32_t* length, const QVRsaPublicKey* key,
                                               int32_t component) {
  if (!key) return QVRSA_NULL_ARGUMENT;
  BIGNUM** slot = publicSlot(const_cast<QVRsaPublicKey*>(key), component);
  return slot ? getComponent(out, length, *slot) : QVRSA_BAD_COMPONENT;
}

extern "C" int32_t QVRsa_SetPrivateKeyComponent(QVRsaPrivateKey* key, const uint8_t* bytes, int32_t length,
                                                int32_t component) {
  if (!key) return QVRSA_NULL_ARGUMENT;
  BIGNUM** slot = privateSlot(key, component);
  return slot ? setComponent(slot, bytes, length) : QVRSA_BAD_COMPONENT;
}

extern "C" int32_t QVRsa_GetPrivateKeyComponent(uint8_t* out, int32_t* length, const QVRsaPrivateKey* key,
                                                int32_t component) {
  if (!key) return QVRSA_NULL_ARGUMENT;
  BIGNUM** slot = privateSlot(const_cast<QVRsaPrivateKey*>(key), component);
  return slot ? getComponent(out, length, *slot) : QVRSA_BAD_COMPONENT;
}
