// PKCS#12: a bag list in memory, its export to a password-integrity PFX and
// the import of a PFX back into a bag list.
#pragma once
#include <stdint.h>

#include "service/pki/pki_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Declares the C interface for filling, exporting, importing, searching and releasing a list of
// certificate and key bags. The Add entries and the import take a list they may change, while the
// export and the lookup take it as const. The local key id is what ties a certificate to its
// private key, so both should be added with the same one. Each entry reports its outcome as an
// int32_t status, and FreeBags comes last.
int32_t QVPKCS12_AddCertBag(QVPkcs12BagList* list, int32_t plain, const QVBinary* certificateDer,
                            const QVBinary* localKeyId, const QVBinary* friendlyName);
int32_t QVPKCS12_AddKeyBag(QVPkcs12BagList* list, int32_t ignored, const QVBinary* privateKeyInfoDer,
                           const QVBinary* localKeyId, const QVBinary* friendlyName);
int32_t QVPKCS12_AddShroudedKeyBag(QVPkcs12BagList* list, int32_t ignored, const QVBinary* encryptedPrivateKeyInfoDer,
                                   const QVBinary* localKeyId, const QVBinary* friendlyName);
int32_t QVPKCS12_Export(QVBinary* out, const QVPkcs12BagList* list, const QVBinary* password, int32_t strict);
int32_t QVPKCS12_Import(QVPkcs12BagList* list, const QVBinary* pfxDer, const QVBinary* password);
int32_t QVPKCS12_FreeBags(QVPkcs12BagList* list);
int32_t QVPKCS12_GetKeyAndCert(QVBinary* keyOut, QVBinary* certificateOut, const QVPkcs12BagList* list, int32_t index);
int32_t QVPKCS12_AddKeyAndCert(QVPkcs12BagList* list, int32_t plain, const QVBinary* keyDer,
                               const QVBinary* certificateDer, int32_t option1, int32_t option2,
                               const QVBinary* localKeyId, const QVBinary* friendlyName);

#ifdef __cplusplus
}
#endif
