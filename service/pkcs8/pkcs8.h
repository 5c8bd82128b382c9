// PKCS#8 PrivateKeyInfo and EncryptedPrivateKeyInfo.
#pragma once
#include <stdint.h>

#include "service/pki/pki_types.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t QVPKCS8_EncodePrivateKeyInfo(QVBinary* out, const QVPkcs8Key* key);
// Fills key with heap memory; QVPKCS8_FreePrivateKeyInfo wipes and releases it.
int32_t QVPKCS8_DecodePrivateKeyInfo(QVPkcs8Key* key, const QVBinary* der);
int32_t QVPKCS8_FreePrivateKeyInfo(QVPkcs8Key* key);
int32_t QVPKCS8_EncodeEncryptedPrivateKeyInfo(QVBinary* out, const QVPbeResult* info);
int32_t QVPKCS8_DecodeEncryptedPrivateKeyInfo(QVPbeResult* info, const QVBinary* der);
int32_t QVPKCS8_FreeEncryptedPrivateKeyInfo(QVPbeResult* info);

#ifdef __cplusplus
}
#endif
