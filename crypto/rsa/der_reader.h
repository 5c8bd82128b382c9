// A bounded DER reader: tags and definite lengths (short form, or long form
// of up to four bytes), never past the bytes it was given. Shared by the RSA
// key decoders and KCDSA's keys, domain parameters and signature value.
#pragma once
#include <openssl/bn.h>

#include <cstdint>

namespace qvder {

constexpr int32_t kBadDer = 2001;  // wrong tag, or an element past the end
constexpr uint8_t kInteger = 0x02;
constexpr uint8_t kBitString = 0x03;
constexpr uint8_t kSequence = 0x30;

class Reader {
 public:
  Reader(const uint8_t* der, int32_t length) : p_(der), end_(der + (length > 0 ? length : 0)) {}

  // Reads a tag and its length; `content` gets the element's length, which
  // fits in what is left. A tag other than `expected` prints the line
  // "ASN1ReadType: current(..) request(..)".
  int32_t header(uint8_t expected, int32_t* content);
  // An INTEGER as a new non-negative big integer (13 when none could be
  // made).
  int32_t integer(BIGNUM** out);
  // The next `length` bytes (already checked by header()).
  const uint8_t* take(int32_t length) {
    const uint8_t* at = p_;
    p_ += length;
    return at;
  }
  int32_t remaining() const { return int32_t(end_ - p_); }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

}  // namespace qvder
