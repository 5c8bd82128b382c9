/*
 * Hashes an identity number with a random value into a virtual identity and encrypts both to a
 * certificate's RSA key. QVVID_EncodeEncryptedVid calls QVVID_ComputeVid, which in turn hashes the
 * DER from QVVID_EncodeHashContent twice. Its later steps run only while rc is 0, but the cleanup
 * runs either way, so no failure after the first hash skips a release. Output binaries must start
 * out zeroed or hold memory they own, because old contents are released before new ones are
 * stored.
 */
#include "service/vid/vid.h"

#include <cstring>

#include "EncryptContent.h"
#include "EncryptedVID.h"
#include "VirtualIdentityHashContent.h"
#include "crypto/hash.h"
#include "crypto/rsa/rsa_keys.h"
#include "crypto/rsa/rsa_schemes.h"
#include "platform/secure.h"
#include "service/asn1/asn1_glue.h"
#include "service/x509/certificate.h"

namespace {

uint8_t kNothing[1] = {0};

// Shares the bytes into the string, for an encoding that only reads them.
void shareBytes(uint8_t** buf, int* size, const QVBinary* b) {
  // Empty input still gets a non-null buffer, with size 0. The buffers are borrowed, so the
  // structure must not be freed through asn1c.
  const bool any = b->data != nullptr && b->length > 0;
  *buf = any ? b->data : kNothing;
  *size = any ? b->length : 0;
}

// Sets whichever algorithm id is passed, with NULL parameters; QVVID_EncodeEncryptedVid also uses
// it for QV_OID_RSA_ENCRYPTION.
int32_t setSha256(AlgorithmIdentifier_t* alg, QVOidId id) {
  return QVAsn_SetAlgorithmId(alg, QV_ASN_PARAMETERS_NULL, id) == 0 ? QV_PKI_OK : QV_PKI_CODER;
}

// Frees the key on scope exit, including when a failed step meant it was never decoded.
struct RsaPublic {
  QVRsaPublicKey key{};
  ~RsaPublic() { QVRsa_FreePublicKey(&key); }
};

}  // namespace

extern "C" int32_t QVVID_EncodeHashContent(QVBinary* out, const QVHashContentInput* input) {
  if (out == nullptr || input == nullptr) return QV_PKI_ARGUMENT;
  QVBinary_SecureClear(out);
  VirtualIdentityHashContent_t content{};
  shareBytes(&content.idn.buf, &content.idn.size, &input->idn);
  shareBytes(&content.randomNum.buf, &content.randomNum.size, &input->randomNum);
  return QVAsn_EncodeDer(&content, &asn_DEF_VirtualIdentityHashContent, out) == 0 ? QV_PKI_OK : QV_PKI_CODER;
}

extern "C" int32_t QVVID_ComputeVid(QVBinary* virtualId, const QVBinary* idn, const QVBinary* randomNum) {
  if (virtualId == nullptr || idn == nullptr || randomNum == nullptr) return QV_PKI_ARGUMENT;
  // Copies only the two descriptors; the bytes remain the caller's, so input is not cleared.
  QVHashContentInput input{*idn, *randomNum};
  QVBinary der{};
  int32_t rc = QVVID_EncodeHashContent(&der, &input);
  uint8_t hash[32] = {};
  if (rc == 0 && QVHash_Digest(hash, QV_HASH_SHA256, der.data, size_t(der.length)) != 0) rc = QV_PKI_CODER;
  // The second round hashes the 32-byte digest in place, not the DER again.
  if (rc == 0 && QVHash_Digest(hash, QV_HASH_SHA256, hash, sizeof hash) != 0) rc = QV_PKI_CODER;
  QVBinary_SecureClear(&der);
  if (rc == 0 && QVBinary_Set(virtualId, hash, sizeof hash) != 0) rc = QV_PKI_MEMORY;
  plat::secureZero(hash, sizeof hash);
  return rc;
}

extern "C" int32_t QVVID_EncodeEncryptedVid(QVBinary* out, const QVBinary* vidCert, const QVBinary* idn,
                                            const QVBinary* randomNum) {
  if (out == nullptr || idn == nullptr || randomNum == nullptr) return QV_PKI_ARGUMENT;
  if (vidCert == nullptr || vidCert->length <= 0) return QV_PKI_NO_CERTIFICATE;
  QVBinary vid{};
  int32_t rc = QVVID_ComputeVid(&vid, idn, randomNum);
  if (rc != 0) return rc;

  // EncryptContent {VID {SHA-256, virtualID}, randomNum}.
  EncryptContent_t content{};
  QVBinary plain{};
  rc = setSha256(&content.vid.hashAlg, QV_OID_SHA256);
  if (rc == 0 && QVAsn_SetOctetString(&content.vid.virtualID, &vid) != 0) rc = QV_PKI_MEMORY;
  if (rc == 0 && QVAsn_SetBitString(&content.randomNum, randomNum) != 0) rc = QV_PKI_MEMORY;
  if (rc == 0 && QVAsn_EncodeDer(&content, &asn_DEF_EncryptContent, &plain) != 0) rc = QV_PKI_CODER;
  ASN_STRUCT_FREE_CONTENTS_ONLY(asn_DEF_EncryptContent, &content);
  QVBinary_SecureClear(&vid);

  QVCertificate* cert = nullptr;
  if (rc == 0) rc = QVX509_DecodeCertificate(&cert, vidCert);
  QVBinary keyBits{};
  int32_t kind = 0;
  if (rc == 0) rc = QVX509_GetPublicKey(&kind, nullptr, &keyBits, nullptr, &cert);
  RsaPublic key;
  // keyBits points into cert, so cert must still be alive here, and keyBits is not cleared.
  if (rc == 0) rc = QVRsa_DecodePublicKey(&key.key, keyBits.data, keyBits.length);
  int32_t cipherLength = 0;
  if (rc == 0) rc = QVRsa_GetPublicKeyLength(&cipherLength, &key.key);
  QVBinary cipher{};
  if (rc == 0 && QVBinary_Init(&cipher, cipherLength) != 0) rc = QV_PKI_MEMORY;
  if (rc == 0) {
    QVRsaParams params{};
    params.encryptionScheme = 2000;
    params.publicKey = &key.key;
    rc = QVRsa_Encrypt(cipher.data, &cipher.length, plain.data, plain.length, &params);
  }
  QVBinary_SecureClear(&plain);

  // EncryptedVID {0, SHA-256, rsaEncryption, the certificate's issuer and
  // serial number, the ciphertext}; issuer and serial are the decoded
  // certificate's, shared for the encoding.
  EncryptedVID_t v{};
  if (rc == 0 && asn_long2INTEGER(&v.version, 0) != 0) rc = QV_PKI_MEMORY;
  if (rc == 0) rc = setSha256(&v.vidHashAlg, QV_OID_SHA256);
  if (rc == 0) rc = setSha256(&v.vidEncAlg, QV_OID_RSA_ENCRYPTION);
  if (rc == 0 && QVAsn_SetOctetString(&v.encryptedVID, &cipher) != 0) rc = QV_PKI_MEMORY;
  if (rc == 0) {
    std::memcpy(&v.certID.issuer, &cert->tbsCertificate.issuer, sizeof v.certID.issuer);
    std::memcpy(&v.certID.serialNumber, &cert->tbsCertificate.serialNumber, sizeof v.certID.serialNumber);
    // The caller's old contents are dropped only now, so a failure in an earlier step leaves out
    // unchanged.
    QVBinary_SecureClear(out);
    if (QVAsn_EncodeDer(&v, &asn_DEF_EncryptedVID, out) != 0) rc = QV_PKI_CODER;
    // The issuer and serial were shallow copies owned by cert. Without this reset, freeing v and
    // then cert would release the same memory twice.
    std::memset(&v.certID, 0, sizeof v.certID);
  }
  ASN_STRUCT_FREE_CONTENTS_ONLY(asn_DEF_EncryptedVID, &v);
  QVBinary_Clear(&cipher);
  // If decoding failed, cert is still null and this call just returns a status, which is ignored.
  QVX509_FreeCertificate(&cert);
  return rc;
}
