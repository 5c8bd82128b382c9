// Not built yet: every entry answers QV_PKI_NOT_AVAILABLE.
#include "service/pbe/pbe.h"

extern "C" {

int32_t QVPBE_Encrypt(QVPbeResult*, const uint8_t*, int32_t, const uint8_t*, int32_t, const QVPbeParams*) {
  return QV_PKI_NOT_AVAILABLE;
}

int32_t QVPBE_Decrypt(uint8_t*, int32_t*, const QVPbeResult*, const uint8_t*, int32_t) { return QV_PKI_NOT_AVAILABLE; }

int32_t QVPKCS12_PbeSetup(QVPbeParams*, const uint8_t*, int32_t, const QVBinary*, int32_t) {
  return QV_PKI_NOT_AVAILABLE;
}

int32_t QVPKCS5_EncodePbeParameter(uint8_t*, uint32_t*, const QVBinary*, const QVBinary*, int32_t) {
  return QV_PKI_NOT_AVAILABLE;
}

int32_t QVPKCS12_DeriveKey(const QVBinary*, int32_t, uint8_t*, int32_t, int32_t, const QVBinary*, int32_t) {
  return QV_PKI_NOT_AVAILABLE;
}

int32_t QVPBKDF2(int32_t, uint8_t*, const QVBinary*, const QVBinary*, int32_t, int32_t) { return QV_PKI_NOT_AVAILABLE; }

int32_t QVPBKDF1(const QVBinary*, const QVBinary*, uint8_t*, int32_t, int32_t, int32_t) { return QV_PKI_NOT_AVAILABLE; }
}
