// PKCS#7 and PKCS#12 decoding. The first byte chooses the reader, the rest
// is its input: 0 SignedData verification, 1 EncryptedData decryption, 2
// PFX import, then every certificate with its key, a re-export of the list
// and its release.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "EncryptedData.h"
#include "crypto/toolkit.h"
#include "service/asn1/asn1_glue.h"
#include "service/pkcs12/pkcs12.h"
#include "service/pkcs7/pkcs7.h"
#include "service/pki/pki_support.h"

namespace {

// The password the seeds were made with.
uint8_t kPassword[] = {'l', 'u', 'm', 'o', 'r', 'a', '-', 'p', 'f', 'x'};
const QVBinary kPasswordBinary{kPassword, sizeof kPassword};

void decryptData(const QVBinary& der) {
  void* cell = nullptr;
  if (QVAsn_DecodeBer(&der, &asn_DEF_EncryptedData, &cell) != 0) return;
  auto* data = static_cast<EncryptedData*>(cell);
  QVBinary plain{};
  QVPKCS7_DecryptData(&plain, &data, &kPasswordBinary);
  QVBinary_SecureClear(&plain);
  QVAsn_FreeStruct(&asn_DEF_EncryptedData, cell);
}

void importPfx(const QVBinary& der) {
  QVPkcs12BagList list{};
  const int32_t status = QVPKCS12_Import(&list, &der, &kPasswordBinary);
  if (status != 0 && (list.bags != nullptr || list.count != 0)) abort();  // a failed import leaves the list empty
  for (int32_t index = 0; index < 8; ++index) {
    QVBinary key{}, certificate{};
    const int32_t found = QVPKCS12_GetKeyAndCert(&key, &certificate, &list, index);
    if (found != 0 && (key.data != nullptr || certificate.data != nullptr)) abort();
    QVBinary_SecureClear(&key);
    QVBinary_Clear(&certificate);
  }
  QVBinary exported{};
  QVPKCS12_Export(&exported, &list, &kPasswordBinary, 0);
  QVBinary_Clear(&exported);
  if (QVPKCS12_FreeBags(&list) != 0 || list.bags != nullptr || list.count != 0) abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  QVToolkit_Startup();
  // Received iteration counts above this are refused like those above the
  // real limit, so that no input spends seconds deriving keys; the seeds
  // use 16.
  qvpki::receivedIterationLimit() = 2048;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::vector<uint8_t> bytes(data + 1, data + size);
  const QVBinary der{bytes.data(), int32_t(bytes.size())};
  const int reserved = 0;
  switch (data[0] % 3) {
    case 0:
      QVPKCS7_Verify(&reserved, &der);
      break;
    case 1:
      decryptData(der);
      break;
    default:
      importPfx(der);
      break;
  }
  return 0;
}
