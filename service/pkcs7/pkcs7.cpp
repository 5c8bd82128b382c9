// Not built yet: every entry answers QV_PKI_NOT_AVAILABLE.
#include "service/pkcs7/pkcs7.h"

extern "C" {

// Gives the PKCS#7 entry points bodies that link but do no work: the parameters are unnamed and
// unread, output buffers keep what they held, and callers get a failure status.
int32_t QVPKCS7_Sign(QVBinary*, const QVBinary*, struct Certificate* const*, int32_t, const QVBinary*, int32_t,
                     const QVPkcs7SignerOptions*) {
  return QV_PKI_NOT_AVAILABLE;
}

int32_t QVPKCS7_Verify(const void*, const QVBinary*) { return QV_PKI_NOT_AVAILABLE; }

int32_t QVPKCS7_EncryptData(QVBinary*, const QVBinary*, const QVBinary*, int32_t, QVPkcs7PbeParams*) {
  return QV_PKI_NOT_AVAILABLE;
}

int32_t QVPKCS7_DecryptData(QVBinary*, struct EncryptedData* const*, const QVBinary*) { return QV_PKI_NOT_AVAILABLE; }
}
