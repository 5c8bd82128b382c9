// The kind byte of a certificate, decided on its DER bytes as the caller
// hands them over (S_PushCertificate): never a read outside them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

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
      return 0;
    default:
      abort();
  }
}
