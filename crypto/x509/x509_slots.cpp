// QVServiceApi slots 28-40: the X.509 certificate API.
#include "crypto/toolkit.h"
#include "service/x509/certificate.h"

// Fills thirteen consecutive entries of the table that tables->service points to. Neither pointer
// is tested, so both must be valid before the call. The functions are only stored here, not
// called, and entries outside this group keep the values they had.
extern "C" void QVX509_FillSlots(QVToolkitTables* tables) {
  QVServiceApi* service = tables->service;
  service->x509DecodeCertificate = QVX509_DecodeCertificate;
  service->x509EncodeCertificate = QVX509_EncodeCertificate;
  service->x509FreeCertificate = QVX509_FreeCertificate;
  service->x509DeleteCertificate = QVX509_DeleteCertificate;
  service->x509GetFieldText = QVX509_GetFieldText;
  service->x509GetFieldDer = QVX509_GetFieldDer;
  service->x509GetField = QVX509_GetField;
  service->x509GetSignatureAlgorithm = QVX509_GetSignatureAlgorithm;
  service->x509GetPublicKey = QVX509_GetPublicKey;
  service->x509CheckValidity = QVX509_CheckValidity;
  service->x509CheckSelfIssued = QVX509_CheckSelfIssued;
  service->x509ParseAlgorithm = QVX509_ParseAlgorithm;
  service->x509GetVerifyKey = QVX509_GetVerifyKey;
}
