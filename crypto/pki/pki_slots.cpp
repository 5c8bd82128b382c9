// QVServiceApi slots 1-27: the PKI services, in table order.
#include "crypto/toolkit.h"
#include "service/cmp/cmp.h"
#include "service/pbe/pbe.h"
#include "service/pkcs12/pkcs12.h"
#include "service/pkcs7/pkcs7.h"
#include "service/pkcs8/pkcs8.h"
#include "service/vid/vid.h"

// Stores function addresses in the caller's service table and calls none of them. Both `tables`
// and its `service` pointer must be valid. Members are assigned by name, so the slot numbers come
// from the declaration of QVServiceApi, not from the order here. A new service needs a member
// there and an assignment here; without one, the slot keeps whatever the table held before.
extern "C" void QVPki_FillSlots(QVToolkitTables* tables) {
  QVServiceApi* service = tables->service;
  service->cmpFreeResult = QVCMP_FreeResult;
  service->cmpNewCertificate = QVCMP_NewCertificate;
  service->cmpUpdateCertificate = QVCMP_UpdateCertificate;
  service->cmpRevokeCertificate = QVCMP_RevokeCertificate;
  service->pbeEncrypt = QVPBE_Encrypt;
  service->pbeDecrypt = QVPBE_Decrypt;
  service->pkcs12PbeSetup = QVPKCS12_PbeSetup;
  service->pkcs5EncodePbeParameter = QVPKCS5_EncodePbeParameter;
  // The plain and the encrypted forms have separate encode, decode and free slots. Two functions
  // with the same signature could be swapped without a compile error, so match the names on both
  // sides.
  service->pkcs8EncodePrivateKeyInfo = QVPKCS8_EncodePrivateKeyInfo;
  service->pkcs8DecodePrivateKeyInfo = QVPKCS8_DecodePrivateKeyInfo;
  service->pkcs8FreePrivateKeyInfo = QVPKCS8_FreePrivateKeyInfo;
  service->pkcs8EncodeEncryptedPrivateKeyInfo = QVPKCS8_EncodeEncryptedPrivateKeyInfo;
  service->pkcs8DecodeEncryptedPrivateKeyInfo = QVPKCS8_DecodeEncryptedPrivateKeyInfo;
  service->pkcs8FreeEncryptedPrivateKeyInfo = QVPKCS8_FreeEncryptedPrivateKeyInfo;
  service->pkcs7Sign = QVPKCS7_Sign;
  service->pkcs7Verify = QVPKCS7_Verify;
  service->pkcs7EncryptData = QVPKCS7_EncryptData;
  service->pkcs7DecryptData = QVPKCS7_DecryptData;
  service->pkcs12AddCertBag = QVPKCS12_AddCertBag;
  service->pkcs12AddKeyBag = QVPKCS12_AddKeyBag;
  service->pkcs12AddShroudedKeyBag = QVPKCS12_AddShroudedKeyBag;
  service->pkcs12Export = QVPKCS12_Export;
  service->pkcs12Import = QVPKCS12_Import;
  service->pkcs12FreeBags = QVPKCS12_FreeBags;
  service->pkcs12GetKeyAndCert = QVPKCS12_GetKeyAndCert;
  service->pkcs12AddKeyAndCert = QVPKCS12_AddKeyAndCert;
  service->vidEncodeHashContent = QVVID_EncodeHashContent;
}
