// Not built yet: every entry answers QV_PKI_NOT_AVAILABLE.
#include "service/cmp/cmp.h"

extern "C" {

int32_t QVCMP_FreeResult(QVCMPResult*) { return QV_PKI_NOT_AVAILABLE; }

int32_t QVCMP_NewCertificate(QVCMPResult*, const char*, const char*, QVCMPOptions*) { return QV_PKI_NOT_AVAILABLE; }

int32_t QVCMP_UpdateCertificate(QVCMPResult*, QVBinaryList*, QVBinaryList*, QVCMPOptions*) {
  return QV_PKI_NOT_AVAILABLE;
}

int32_t QVCMP_RevokeCertificate(QVCMPResult*, QVBinaryList*, QVBinaryList*, QVCMPOptions*, uint32_t) {
  return QV_PKI_NOT_AVAILABLE;
}
}
