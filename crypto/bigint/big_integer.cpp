/*
 * Builds OpenSSL big integers from big-endian bytes or from LFSR output, and renders them as hex
 * or decimal text. Integers returned through an out pointer belong to the caller, who frees them.
 * QVBigInteger_RandomBits takes its bytes from QVLfsr_Fill, whose one process-wide register makes
 * each fill continue from the state the last one left.
 */
#include "crypto/bigint/big_integer.h"

#include <openssl/crypto.h>

#include <cstring>
#include <vector>

#include "platform/debug_sink.h"
#include "platform/secure.h"

namespace {

// Never reseeded; concurrent fills may share or skip states.
uint32_t lfsrState = 0x6a09e667u;

uint32_t lfsrStep() {
  const uint32_t s = lfsrState;
  // 0x6a09e667 is odd, so it becomes 0x3504f333 ^ 0xd0000001 = 0xe504f332. A non-zero state never
  // reaches zero: the shifted value has a clear top bit, the mask a set one.
  lfsrState = (s >> 1) ^ ((s & 1u) ? 0xD0000001u : 0u);
  return lfsrState;
}

}  // namespace

extern "C" int32_t QVBigInteger_FromBytes(const uint8_t* bytes, int32_t length, BIGNUM** out) {
  if (!out) return 0;
  if (length < 0 || (length > 0 && !bytes)) {
    *out = nullptr;
    return 0;
  }
  *out = BN_bin2bn(bytes, length, nullptr);
  return 0;
}

extern "C" void QVBigInteger_ToHexString(char* out, const BIGNUM* value) {
  if (!out) return;
  if (!value || BN_is_zero(value)) {
    std::strcpy(out, "0");
    return;
  }
  static const char* digits = "0123456789abcdef";
  std::vector<uint8_t> bytes(size_t(BN_num_bytes(value)));
  BN_bn2bin(value, bytes.data());
  char* p = out;
  if (BN_is_negative(value)) *p++ = '-';
  for (uint8_t b : bytes) {
    *p++ = digits[b >> 4];
    *p++ = digits[b & 15];
  }
  *p = '\0';
}

extern "C" int32_t QVBigInteger_ToDecString(const BIGNUM* value, char* out, int32_t* length) {
  if (!value || !length) return -1;
  char* text = BN_bn2dec(value);
  if (!text) return -1;
  const int32_t textLength = int32_t(std::strlen(text));
  int32_t status = 0;
  // For the value 1234, *length 3 gives -1 and stores 4; the retry with 4 then needs a five-byte
  // buffer.
  if (*length < textLength) {
    status = -1;
  } else if (out) {
    std::memcpy(out, text, size_t(textLength) + 1);
  }
  *length = textLength;
  OPENSSL_free(text);
  return status;
}

extern "C" int32_t QVBigInteger_RandomBits(int32_t bits, BIGNUM** out) {
  if (!out) return 1;
  *out = nullptr;
  if (bits < 1) return 1;
  if (bits == 1) {  // no room for two top bits
    *out = BN_new();
    if (*out) BN_one(*out);
    return 0;
  }
  const size_t count = (size_t(bits) + 7) / 8;
  std::vector<uint8_t> bytes(count);
  QVLfsr_Fill(int32_t(count), bytes.data());
  // Position of the top bit in the first byte: 12 bits give two bytes and t = 3, so that byte ends
  // up in 0x0c..0x0f.
  const int t = (bits - 1) % 8;
  if (t != 0) {
    bytes[0] |= uint8_t((1u << t) | (1u << (t - 1)));
  } else {
    // Here bits is 9, 17 and so on: the first byte holds only the top bit, and the second top bit
    // moves to bytes[1], which exists because count is at least 2.
    bytes[0] = 0x01;
    bytes[1] |= 0x80;
  }
  bytes[0] &= uint8_t((2u << t) - 1);
  *out = BN_bin2bn(bytes.data(), int(count), nullptr);
  plat::secureZero(bytes.data(), bytes.size());
  return 0;
}

extern "C" int32_t QVLfsr_Fill(int32_t count, uint8_t* out) {
  if (!out) return -1;
  int32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const uint32_t s = lfsrStep();
    for (int k = 0; k < 4; ++k) out[i + k] = uint8_t(s >> (8 * k));
  }
  const int32_t rest = count - i;
  if (rest > 0) {
    // A tail of 1 to 3 bytes uses up a whole step, so two fills of 2 bytes differ from one fill of
    // 4.
    const uint32_t s = lfsrStep();
    for (int k = 0; k < rest; ++k) out[i + k] = uint8_t(s >> (8 * k));
    plat::debugPrintf("RE:%d\n", rest);
  }
  return 0;
}
