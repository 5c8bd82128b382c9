// PKCS#7 SignedData (one signer per call, no authenticated attributes) and
// password-based EncryptedData.
#pragma once
#include <stdint.h>

#include "service/pki/pki_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct Certificate;    // the generated X.509 Certificate (QVCertificate)
struct EncryptedData;  // the generated PKCS#7 EncryptedData

int32_t QVPKCS7_Sign(QVBinary* out, const QVBinary* content, struct Certificate* const* signerCertificate,
                     int32_t option, const QVBinary* privateKeyDer, int32_t flags, const QVPkcs7SignerOptions* signer);
int32_t QVPKCS7_Verify(const void* reserved, const QVBinary* der);
int32_t QVPKCS7_EncryptData(QVBinary* out, const QVBinary* content, const QVBinary* password, int32_t ignored,
                            QVPkcs7PbeParams* params);
int32_t QVPKCS7_DecryptData(QVBinary* out, struct EncryptedData* const* encryptedData, const QVBinary* password);

#ifdef __cplusplus
}
#endif
