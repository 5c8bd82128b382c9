// Not built yet: every entry answers QV_PKI_NOT_AVAILABLE.
#include "service/pkcs12/pkcs12.h"

extern "C" {

// Gives each entry of the bag list interface a body that returns one fixed status. The parameters
// are unnamed and never read, so null arguments get the same answer as valid ones, no output or
// list is changed, and nothing is allocated. The order of calls makes no difference, and a caller
// can rely on the status alone.
int32_t QVPKCS12_AddCertBag(QVPkcs12BagList*, int32_t, const QVBinary*, const QVBinary*, const QVBinary*) {
  return QV_PKI_NOT_AVAILABLE;
}

int32_t QVPKCS12_AddKeyBag(QVPkcs12BagList*, int32_t, const QVBinary*, const QVBinary*, const QVBinary*) {
  return QV_PKI_NOT_AVAILABLE;
}

int32_t QVPKCS12_AddShroudedKeyBag(QVPkcs12BagList*, int32_t, const QVBinary*, const QVBinary*, const QVBinary*) {
  return QV_PKI_NOT_AVAILABLE;
}

int32_t QVPKCS12_Export(QVBinary*, const QVPkcs12BagList*, const QVBinary*, int32_t) { return QV_PKI_NOT_AVAILABLE; }

int32_t QVPKCS12_Import(QVPkcs12BagList*, const QVBinary*, const QVBinary*) { return QV_PKI_NOT_AVAILABLE; }

int32_t QVPKCS12_FreeBags(QVPkcs12BagList*) { return QV_PKI_NOT_AVAILABLE; }

int32_t QVPKCS12_GetKeyAndCert(QVBinary*, QVBinary*, const QVPkcs12BagList*, int32_t) { return QV_PKI_NOT_AVAILABLE; }

int32_t QVPKCS12_AddKeyAndCert(QVPkcs12BagList*, int32_t, const QVBinary*, const QVBinary*, int32_t, int32_t,
                               const QVBinary*, const QVBinary*) {
  return QV_PKI_NOT_AVAILABLE;
}
}
