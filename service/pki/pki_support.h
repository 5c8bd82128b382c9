// Helpers the PKI services share: owners that free asn1c structures and wipe
// byte strings on every path, INTEGER values, and the iteration-count rule.
#pragma once
#include <atomic>
#include <cstdint>

#include "INTEGER.h"
#include "service/asn1/asn1_glue.h"
#include "service/pki/pki_types.h"

namespace qvpki {

// A heap structure of an asn1c type (what QVAsn_DecodeBer allocates),
// released through its descriptor.
template <typename T>
struct AsnHeap {
  asn_TYPE_descriptor_t* type;
  T* value = nullptr;
  explicit AsnHeap(asn_TYPE_descriptor_t* t) : type(t) {}
  AsnHeap(const AsnHeap&) = delete;
  AsnHeap& operator=(const AsnHeap&) = delete;
  ~AsnHeap() {
    if (value != nullptr) QVAsn_FreeStruct(type, value);
  }
  void** cell() { return reinterpret_cast<void**>(&value); }
  // Decodes der into a fresh structure: 0, or QV_PKI_CODER.
  int32_t decode(const QVBinary* der) {
    return QVAsn_DecodeBer(der, type, cell()) == QV_ASN_OK ? QV_PKI_OK : QV_PKI_CODER;
  }
};

// An asn1c structure held in place, its contents released at scope exit.
template <typename T>
struct AsnLocal {
  asn_TYPE_descriptor_t* type;
  T value{};
  explicit AsnLocal(asn_TYPE_descriptor_t* t) : type(t) {}
  AsnLocal(const AsnLocal&) = delete;
  AsnLocal& operator=(const AsnLocal&) = delete;
  ~AsnLocal() { QVAsn_FreeContents(type, &value); }
  // DER of the value into out (emptied first): 0, or QV_PKI_CODER.
  int32_t encode(QVBinary* out) const {
    return QVAsn_EncodeDer(&value, type, out) == QV_ASN_OK ? QV_PKI_OK : QV_PKI_CODER;
  }
};

// A byte string that is wiped and released at scope exit.
struct SecretBinary {
  QVBinary b{};
  SecretBinary() = default;
  SecretBinary(const SecretBinary&) = delete;
  SecretBinary& operator=(const SecretBinary&) = delete;
  ~SecretBinary() { QVBinary_SecureClear(&b); }
};

// The ASN.1 glue's statuses as the services' own (3 is its "out of memory").
inline int32_t fromAsn(int32_t status) {
  if (status == QV_ASN_OK) return QV_PKI_OK;
  return status == QV_ASN_NO_MEMORY || status == QV_ASN_ANY_MEMORY ? QV_PKI_MEMORY : QV_PKI_CODER;
}

// The value of an INTEGER when it fits a long. Read here rather than by
// asn_INTEGER2long, which shifts negative values left (undefined).
inline bool integerValue(const INTEGER_t& integer, long* value) {
  if (integer.buf == nullptr || integer.size <= 0) return false;
  const uint8_t* b = integer.buf;
  size_t n = size_t(integer.size);
  // Leading octets that only repeat the sign.
  while (n > 1 && ((b[0] == 0x00 && (b[1] & 0x80) == 0) || (b[0] == 0xFF && (b[1] & 0x80) != 0))) {
    ++b;
    --n;
  }
  if (n > sizeof(long)) return false;
  uint64_t bits = (b[0] & 0x80) != 0 ? ~uint64_t(0) : 0;
  for (size_t i = 0; i < n; ++i) bits = bits << 8 | b[i];
  *value = static_cast<long>(bits);  // two's complement
  return true;
}

// Iteration counts: at most this many; 0 or less means the default.
constexpr long kMaxIterations = 10000000;
constexpr int32_t kDefaultIterations = 1024;

// The limit received parameters are held to: kMaxIterations, lowered by the
// fuzz targets (whose inputs would otherwise spend seconds deriving keys).
inline std::atomic<long>& receivedIterationLimit() {
  static std::atomic<long> limit{kMaxIterations};
  return limit;
}

// A caller's count; above the limit is QV_PKI_ARGUMENT.
inline int32_t callerIterations(int32_t requested, int32_t* iterations) {
  if (requested > kMaxIterations) return QV_PKI_ARGUMENT;
  *iterations = requested <= 0 ? kDefaultIterations : requested;
  return QV_PKI_OK;
}

// A count read from received parameters; above the limit (or too large
// for a long) is QV_PKI_UNSUPPORTED, an INTEGER with no content octets
// QV_PKI_CODER.
inline int32_t receivedIterations(const INTEGER_t& integer, int32_t* iterations) {
  if (integer.buf == nullptr || integer.size <= 0) return QV_PKI_CODER;
  long value = 0;
  if (!integerValue(integer, &value) || value > receivedIterationLimit().load()) return QV_PKI_UNSUPPORTED;
  *iterations = value <= 0 ? kDefaultIterations : int32_t(value);
  return QV_PKI_OK;
}

}  // namespace qvpki
