// What the control library reads of a certificate as the caller hands it
// over (S_PushCertificate): the kind byte, decided on its DER bytes, and the
// RSA key that is to find its key pair on the card. Never a read outside the
// bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tokenctl/card_key_pair.h"
#include "tokenctl/storage_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so a read past the end is an overflow.
  std::vector<uint8_t> der(data, data + size);
  const uint8_t kind = tokenctl::TOOL_GetCertKind(der.data(), der.size());
  switch (kind) {
    case tokenctl::kKindPolicy1:
    case tokenctl::kKindPolicy2:
    case tokenctl::kKindKeyEncipherment:
    case tokenctl::kKindOther:
      break;
    default:
      abort();
  }
  tokenctl::RecordKey key;
  if (!tokenctl::certificateRecordKey(der.data(), der.size(), key)) return 0;
  if (key.modulusLength != 128 && key.modulusLength != 256) abort();
  // The record the card would hold for that key matches it, and only it.
  std::vector<uint8_t> record(2 + key.modulusLength + 4);
  record[0] = 0x01;
  record[1] = static_cast<uint8_t>(key.modulusLength / 4);
  std::memcpy(record.data() + 2, key.modulus.data(), key.modulusLength);
  std::memcpy(record.data() + 2 + key.modulusLength, key.exponent.data(), 4);
  if (!tokenctl::recordHoldsKey(record.data(), record.size(), key)) abort();
  record.back() ^= 1;
  if (tokenctl::recordHoldsKey(record.data(), record.size(), key)) abort();
  if (tokenctl::recordHoldsKey(record.data(), record.size() - 1, key)) abort();
  return 0;
}
