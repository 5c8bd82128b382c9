/*
 * Walks DER front to back: header() consumes tag and length and bounds the content, which
 * integer() or the caller then takes.
 */
#include "crypto/rsa/der_reader.h"

#include "crypto/bigint/big_integer.h"
#include "platform/debug_sink.h"

namespace qvder {

int32_t Reader::header(uint8_t expected, int32_t* content) {
  if (p_ >= end_) return kBadDer;
  if (*p_ != expected) {
    plat::debugPrintf("ASN1ReadType: current(%x) request(%x)\n", *p_, expected);
    return kBadDer;
  }
  ++p_;
  if (p_ >= end_) return kBadDer;
  uint32_t length = *p_++;
  if (length & 0x80) {
    const int n = int(length & 0x7f);
    // 0x80, the indefinite form, gives n = 0 and is refused.
    if (n < 1 || n > 4 || end_ - p_ < n) return kBadDer;
    length = 0;
    for (int i = 0; i < n; ++i) length = (length << 8) | *p_++;
  }
  // Compared unsigned, so lengths from 2^31 up fail too and the cast stays non-negative.
  if (length > uint32_t(end_ - p_)) return kBadDer;
  *content = int32_t(length);
  return 0;
}

int32_t Reader::integer(BIGNUM** out) {
  int32_t length = 0;
  if (int32_t st = header(kInteger, &length)) return st;
  QVBigInteger_FromBytes(take(length), length, out);
  return *out ? 0 : 13;
}

}  // namespace qvder
