// Certificate decoding and every field the certificate API hands out: text
// (into exact-size buffers, large and small, each checked to be terminated
// inside its size), DER, the field pointers, algorithms, public key,
// validity, self-issue and the verification key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "crypto/key/key.h"
#include "crypto/toolkit.h"
#include "service/x509/certificate.h"

namespace {

void checkText(QVCertificate** cell, int32_t field, int32_t flags, size_t size) {
  std::vector<char> text(size);  // exact size: a write past it is an overflow
  QVX509_GetFieldText(cell, text.data(), int32_t(size), field, flags);
  if (size > 0 && std::memchr(text.data(), '\0', size) == nullptr) abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  QVToolkit_Startup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  QVBinary der{bytes.data(), int32_t(bytes.size())};
  QVCertificate* cell = nullptr;
  if (QVX509_DecodeCertificate(&cell, &der) != 0) {
    if (cell != nullptr) abort();  // a failed decode leaves the cell alone
    return 0;
  }
  for (int32_t field = 0; field <= 29; ++field) {
    for (int32_t flags : {0, 1}) {
      checkText(&cell, field, flags, 16384);
      checkText(&cell, field, flags, 1 + size % 23);
    }
    checkText(&cell, field, 0, 0);
    QVBinary out{};
    QVX509_GetFieldDer(&cell, &out, field);
    QVBinary_Clear(&out);
    const void* value = nullptr;
    QVX509_GetField(&value, &cell, field);
  }
  int32_t kind = 0, hash = 0, length = 0;
  QVBinary parameters{}, bits{};
  QVX509_GetSignatureAlgorithm(&kind, &hash, &parameters, &cell);
  QVX509_GetPublicKey(&kind, &length, &bits, &parameters, &cell);
  QVX509_CheckValidity(&cell, 0);
  QVX509_CheckSelfIssued(&cell, nullptr);
  QVX509_CompareName(&cell->tbsCertificate.issuer, &cell->tbsCertificate.subject);
  QVKey key{};
  QVSignParams params{};
  QVX509_GetVerifyKey(&key, &params, &cell);
  QVKey_Free(&key);
  QVBinary encoded{};
  QVX509_EncodeCertificate(&encoded, &cell);
  QVBinary_Clear(&encoded);
  if (QVX509_FreeCertificate(&cell) != 0 || cell != nullptr) abort();
  return 0;
}
