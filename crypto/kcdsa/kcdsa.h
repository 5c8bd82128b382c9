// KCDSA signatures (TTAK.KO-12.0001) over OpenSSL big integers and the
// toolkit's hashes. Keys and domain parameters arrive as DER; signatures
// leave and arrive as the DER value SEQUENCE { r BIT STRING, s INTEGER }.
#pragma once
#include <openssl/bn.h>

#include <cstdint>

extern "C" {

enum QVKcdsaStatus : int32_t {
  QVKCDSA_BAD_UNUSED_BITS = -27311,  // the signature's BIT STRING has unused bits
  QVKCDSA_BAD_HASH = 12,             // no bit generator for this hash
  QVKCDSA_COMPUTATION_FAILED = 13,   // big-number work failed (memory), or a degenerate k or S
  QVKCDSA_NO_KEY = 11,               // also: null arguments, an unreadable signature, a wrong R length
  QVKCDSA_BUFFER_TOO_SMALL = 14,     // the needed length is stored
  QVKCDSA_HASH_LENGTH = 18,          // |q| / 8 is not the hash's digest length
  QVKCDSA_BAD_SIGNATURE = 801,
  QVKCDSA_BAD_PARAMETERS = 802,      // domain parameters missing, of a wrong shape or not usable
  QVKCDSA_BAD_DER = 2001,
  QVKCDSA_BAD_SEQUENCE = 2003,       // the domain parameters are not a SEQUENCE
};

// One big integer: y for a public key, x for a private key.
struct QVKcdsaKey {
  BIGNUM* value;
};

// One signature or verification. The domain parameters are owned (read with
// QVKcdsa_ReadDomainParams, released with QVKcdsa_FreeParams); x and y are
// the caller's. j, a fourth domain parameter, is never filled by the reader
// and not used.
struct QVKcdsaOperation {
  BIGNUM* p;
  BIGNUM* q;
  BIGNUM* g;
  BIGNUM* j;
  const BIGNUM* x;  // signing; y is derived from it
  const BIGNUM* y;  // verification
  int32_t hash;     // QVHashAlg
};

// The longest signature value for |q| = qBits (72 bytes for 256 bits).
int32_t QVKcdsa_SignatureMaxLength(int32_t qBits);

// *signatureLength holds the room of `signature` and receives the length
// written. With a null signature, or too little room (14), it receives the
// longest length a signature with these parameters can have. k is drawn
// from the toolkit's random generator; a failed draw fails the signature
// with the generator's status. 15, 11 (no x), 802, 18, 13.
int32_t QVKcdsa_Sign(uint8_t* signature, int32_t* signatureLength, const uint8_t* message, int32_t messageLength,
                     const QVKcdsaOperation* operation);
// 0 when valid; 801 when not (S outside 0 < S < q included); 11 for an
// unreadable value or an R of the wrong length; 18; 802; 15.
int32_t QVKcdsa_Verify(const uint8_t* signature, int32_t signatureLength, const uint8_t* message,
                       int32_t messageLength, const QVKcdsaOperation* operation);

// One DER INTEGER spanning the `length` bytes (non-negative, not empty) into
// key->value, replacing what it held. 11 for null arguments; 2001 otherwise
// (key->value is then null).
int32_t QVKcdsa_ReadInteger(QVKcdsaKey* key, const uint8_t* der, int32_t length);
// SEQUENCE { p, q, g INTEGER } into the operation, replacing its parameters.
// 11 for null arguments, 2003 when the outer tag is not SEQUENCE, 802 for
// any other fault: an element of another tag or past the end, q = 0, p or g
// not above 1, q or g not below p. On failure the operation holds none.
int32_t QVKcdsa_ReadDomainParams(QVKcdsaOperation* operation, const uint8_t* der, int32_t length);
void QVKcdsa_FreeParams(QVKcdsaOperation* operation);

// SEQUENCE { r BIT STRING (R, no unused bits), s INTEGER (S, big-endian
// bytes) }. *outLength holds the room of out; a null out or too little room
// (14) stores the needed length.
int32_t QVKcdsa_EncodeSignature(uint8_t* out, int32_t* outLength, const uint8_t* r, int32_t rLength,
                                const uint8_t* s, int32_t sLength);
// Reads a signature value that spans exactly `length` bytes. *rLength holds
// the room of r and receives R's length; *s is a new big integer. 2001 for a
// wrong tag, a length past the end, trailing bytes, an R longer than the
// room or a negative S; -27311 for unused bits.
int32_t QVKcdsa_DecodeSignature(const uint8_t* der, int32_t length, uint8_t* r, int32_t* rLength, BIGNUM** s);

// The hash-based bit generator: `bits` bits as ceil(bits / 8) big-endian
// bytes, the sum of H_i * 2^(i * h) for H_i = hash(seed || i), reduced
// mod 2^bits. Any QVHashAlg; 12 for another id.
int32_t QVKcdsa_GenerateBits(uint8_t* out, const uint8_t* seed, int32_t seedLength, int32_t bits, int32_t hash);

}
