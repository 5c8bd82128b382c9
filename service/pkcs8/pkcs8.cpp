// Not built yet: every entry answers QV_PKI_NOT_AVAILABLE.
#include "service/pkcs8/pkcs8.h"

extern "C" {

int32_t QVPKCS8_EncodePrivateKeyInfo(QVBinary*, const QVPkcs8Key*) { return QV_PKI_NOT_AVAILABLE; }

int32_t QVPKCS8_DecodePrivateKeyInfo(QVPkcs8Key*, const QVBinary*) { return QV_PKI_NOT_AVAILABLE; }

int32_t QVPKCS8_FreePrivateKeyInfo(QVPkcs8Key*) { return QV_PKI_NOT_AVAILABLE; }

int32_t QVPKCS8_EncodeEncryptedPrivateKeyInfo(QVBinary*, const QVPbeResult*) { return QV_PKI_NOT_AVAILABLE; }

int32_t QVPKCS8_DecodeEncryptedPrivateKeyInfo(QVPbeResult*, const QVBinary*) { return QV_PKI_NOT_AVAILABLE; }

int32_t QVPKCS8_FreeEncryptedPrivateKeyInfo(QVPbeResult*) { return QV_PKI_NOT_AVAILABLE; }
}
