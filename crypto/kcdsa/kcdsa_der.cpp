// KCDSA's DER: keys as one INTEGER, the domain parameters, the signature
// value.
#include <cstring>

#include "crypto/bigint/bn_handles.h"
#include "crypto/kcdsa/kcdsa.h"
#include "crypto/rsa/der_reader.h"
#include "crypto/rsa/der_writer.h"
#include "platform/debug_sink.h"

namespace {

using qvder::kBitString;
using qvder::kInteger;
using qvder::kSequence;

constexpr int32_t kFirstBufferSize = 80;

// A non-negative INTEGER with content; a negative one is not a KCDSA value.
int32_t readUnsigned(qvder::Reader& reader, BIGNUM** out) {
  // On failure *out is left as it was or set to null, so a caller that starts from null can
  // release it without looking at the status.
  int32_t length = 0;
  if (int32_t st = reader.header(kInteger, &length)) return st;
  if (length == 0) return QVKCDSA_BAD_DER;
  const uint8_t* bytes = reader.take(length);
  // DER integers are two's complement, so a set top bit means negative: 80 is -128, while 128 is
  // written 00 80.
  if (bytes[0] & 0x80) return QVKCDSA_BAD_DER;
  *out = BN_bin2bn(bytes, length, nullptr);
  return *out ? 0 : QVKCDSA_COMPUTATION_FAILED;
}

// The bounds are strict: 1 < p, 1 < g < p and 0 < q < p. The arguments must not be null.
bool usableParams(const BIGNUM* p, const BIGNUM* q, const BIGNUM* g) {
  return BN_cmp(p, BN_value_one()) > 0 && !BN_is_zero(q) && BN_cmp(q, p) < 0 && BN_cmp(g, BN_value_one()) > 0 &&
         BN_cmp(g, p) < 0;
}

}  // namespace

extern "C" int32_t QVKcdsa_SignatureMaxLength(int32_t qBits) {
  const int32_t bytes = (qBits + 7) / 8;
  // Tag, length field and content: the length field takes one byte below 128, two below 256 and
  // three from there on.
  auto element = [](int32_t content) { return 1 + (content < 128 ? 1 : content < 256 ? 2 : 3) + content; };
  // Both elements can need one byte beyond |q|: the BIT STRING its unused-bits count, the INTEGER
  // a zero that keeps it positive. For 256 bits that is 35 + 35 = 70, and 72 with the outer
  // header.
  const int32_t content = element(bytes + 1) + element(bytes + 1);
  return element(content);
}

extern "C" int32_t QVKcdsa_ReadInteger(QVKcdsaKey* key, const uint8_t* der, int32_t length) {
  if (!key || !der) return QVKCDSA_NO_KEY;
  // The old value is freed before parsing, so key->value must be null or an owned number on entry,
  // and a failed read still loses it.
  BN_clear_free(key->value);
  key->value = nullptr;
  qvder::Reader reader(der, length);
  int32_t st = readUnsigned(reader, &key->value);
  if (st == 0 && reader.remaining() != 0) st = QVKCDSA_BAD_DER;
  if (st != 0) {
    BN_clear_free(key->value);
    key->value = nullptr;
    return st == QVKCDSA_COMPUTATION_FAILED ? st : QVKCDSA_BAD_DER;
  }
  return 0;
}

extern "C" void QVKcdsa_FreeParams(QVKcdsaOperation* operation) {
  if (!operation) return;
  // Pointers are nulled once freed, so a repeated call does nothing. x and y belong to the caller
  // and stay.
  for (BIGNUM** b : {&operation->p, &operation->q, &operation->g, &operation->j}) {
    BN_free(*b);
    *b = nullptr;
  }
}

extern "C" int32_t QVKcdsa_ReadDomainParams(QVKcdsaOperation* operation, const uint8_t* der, int32_t length) {
  if (!operation || !der) return QVKCDSA_NO_KEY;
  QVKcdsa_FreeParams(operation);
  qvder::Reader reader(der, length);
  int32_t sequenceLength = 0;
  // Tested ahead of header() so that a wrong outer tag gets its own status; the length test comes
  // first because der[0] needs a byte.
  if (length < 1 || der[0] != kSequence) {
    plat::debugPrintf("ASN1ReadType: current(%x) request(%x)\n", length < 1 ? 0u : der[0], kSequence);
    return QVKCDSA_BAD_SEQUENCE;
  }
  if (reader.header(kSequence, &sequenceLength)) return QVKCDSA_BAD_PARAMETERS;
  qvder::Reader content(reader.take(sequenceLength), sequenceLength);
  qvbn::Bn p, q, g;
  BIGNUM* parts[3] = {};
  // The loop stops at the first bad element and leaves the later parts null, so testing g alone
  // below covers all three.
  for (BIGNUM*& part : parts)
    if (readUnsigned(content, &part)) break;
  // The handles take ownership before any check, so the failing return frees whatever was read.
  p.reset(parts[0]);
  q.reset(parts[1]);
  g.reset(parts[2]);
  if (!g || content.remaining() != 0 || reader.remaining() != 0 || !usableParams(p.get(), q.get(), g.get()))
    return QVKCDSA_BAD_PARAMETERS;
  operation->p = p.release();
  operation->q = q.release();
  operation->g = g.release();
  return 0;
}

extern "C" int32_t QVKcdsa_EncodeSignature(uint8_t* out, int32_t* outLength, const uint8_t* r, int32_t rLength,
                                           const uint8_t* s, int32_t sLength) {
  if (!outLength || !r || rLength < 0 || sLength < 0 || (sLength > 0 && !s)) return QVKCDSA_NO_KEY;
  QVDerWriter writer;
  if (QVDer_Init(&writer, kFirstBufferSize)) return QVKCDSA_COMPUTATION_FAILED;
  // The value is built back to front: S first, then R, then the header that encloses both.
  int32_t status = QVDer_PutValue(&writer, kInteger, s, sLength);
  if (status == 0) status = QVDer_PutValue(&writer, kBitString, r, rLength);
  if (status == 0) status = QVDer_Reserve(&writer, 7);
  if (status == 0) status = QVDer_PutHeader(&writer, kSequence, 0);
  if (status == 0) {
    const int32_t length = QVDer_Length(&writer);
    if (out && *outLength < length) status = QVKCDSA_BUFFER_TOO_SMALL;
    else if (out) std::memcpy(out, QVDer_Data(&writer), size_t(length));
    *outLength = length;
  }
  QVDer_Free(&writer);
  return status;
}

extern "C" int32_t QVKcdsa_DecodeSignature(const uint8_t* der, int32_t length, uint8_t* r, int32_t* rLength,
                                           BIGNUM** s) {
  if (!der || !r || !rLength || !s) return QVKCDSA_NO_KEY;
  *s = nullptr;
  qvder::Reader reader(der, length);
  int32_t sequenceLength = 0, bitsLength = 0;
  if (int32_t st = reader.header(kSequence, &sequenceLength)) return st;
  // The SEQUENCE must end exactly where the input does, which rules out trailing bytes.
  if (reader.remaining() != sequenceLength) return QVKCDSA_BAD_DER;
  if (int32_t st = reader.header(kBitString, &bitsLength)) return st;
  if (bitsLength < 1) return QVKCDSA_BAD_DER;
  const uint8_t* bits = reader.take(bitsLength);
  if (bits[0] != 0) return QVKCDSA_BAD_UNUSED_BITS;
  // The first content byte counts the unused bits, so 33 bytes of content carry a 32-byte R.
  if (bitsLength - 1 > *rLength) return QVKCDSA_BAD_DER;
  qvbn::Bn value;
  BIGNUM* read = nullptr;
  int32_t st = readUnsigned(reader, &read);
  value.reset(read);
  if (st) return st;
  if (reader.remaining() != 0) return QVKCDSA_BAD_DER;
  // The outputs are filled only after the last check: a rejected signature leaves r and *rLength
  // untouched and *s null.
  std::memcpy(r, bits + 1, size_t(bitsLength - 1));
  *rLength = bitsLength - 1;
  *s = value.release();
  return 0;
}
