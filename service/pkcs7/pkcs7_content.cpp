// ContentInfo, content types and the EncryptedData algorithm codes.
#include <cstdlib>
#include <cstring>

#include "service/pkcs7/pkcs7.h"
#include "service/pkcs7/pkcs7_internal.h"
#include "service/x509/certificate.h"

namespace lumora::pkcs7 {

// Translates between OIDs and the numeric codes of the PKCS#7 layer, and builds or reads the small
// ASN.1 pieces that the PKCS#7 and PKCS#12 code share. Codes are computed as offsets between two
// number ranges, so both ranges must list the same items in the same order without gaps. Ownership
// differs by helper: newAny copies its bytes, while readContentInfo and encodeOctetString only
// borrow them.
QVOidId oidIdOf(const OBJECT_IDENTIFIER_t& oid) {
  QVOidId id = QV_OID_NONE;
  return QVAsn_GetOidId(&id, &oid) == QV_ASN_OK ? id : QV_OID_NONE;
}

int32_t setAlgorithm(AlgorithmIdentifier_t* algorithm, QVOidId id, bool nullParameters) {
  const int32_t status = QVAsn_SetAlgorithmId(algorithm, nullParameters ? QV_ASN_PARAMETERS_NULL : nullptr, id);
  if (status == QV_ASN_OK) return QV_PKI_OK;
  return status == QV_ASN_NO_MEMORY || status == QV_ASN_ANY_MEMORY ? QV_PKI_MEMORY : QV_PKI_CODER;
}

int32_t setIssuerAndSerial(IssuerAndSerialNumber_t* id, const Certificate_t& certificate) {
  const int32_t status = copyInto(&id->issuer, &certificate.tbsCertificate.issuer, &asn_DEF_Name);
  // A failure of the second copy leaves id with its issuer set; the caller still has to free it.
  if (status != QV_PKI_OK) return status;
  return copyInto(&id->serialNumber, &certificate.tbsCertificate.serialNumber, &asn_DEF_CertificateSerialNumber);
}

int32_t compareIssuerAndSerial(const IssuerAndSerialNumber_t& id, const Certificate_t& certificate) {
  const int32_t compared = QVX509_CompareName(&id.issuer, &certificate.tbsCertificate.issuer);
  // A differing name returns the X.509 status unchanged, a differing serial QV_PKI_NO_CERTIFICATE.
  // Callers should test for QV_PKI_OK, not for one particular failure.
  if (compared != QV_X509_OK) return compared;
  const INTEGER_t& a = id.serialNumber;
  const INTEGER_t& b = certificate.tbsCertificate.serialNumber;
  // The size test keeps memcmp away from null buffers when both serials are empty.
  const bool same = a.size == b.size && (a.size == 0 || std::memcmp(a.buf, b.buf, size_t(a.size)) == 0);
  return same ? QV_PKI_OK : QV_PKI_NO_CERTIFICATE;
}

int32_t contentTypeOf(const OBJECT_IDENTIFIER_t& oid) {
  const QVOidId id = oidIdOf(oid);
  if (id < QV_OID_PKCS7_DATA || id > QV_OID_PKCS7_ENCRYPTED_DATA) return 0;
  // An id two above QV_OID_PKCS7_DATA gives QV_PKCS7_DATA + 2. encodeContentInfo applies the
  // inverse.
  return id - QV_OID_PKCS7_DATA + QV_PKCS7_DATA;
}

ANY_t* newAny(const uint8_t* bytes, int32_t length) {
  ANY_t* any = static_cast<ANY_t*>(calloc(1, sizeof(ANY_t)));
  if (any == nullptr) return nullptr;
  // The extra byte gives a non-null buffer even for length 0 and holds a terminating zero that
  // size does not count. length must not be negative.
  any->buf = static_cast<uint8_t*>(malloc(size_t(length) + 1));
  if (any->buf == nullptr) {
    free(any);
    return nullptr;
  }
  if (length > 0) std::memcpy(any->buf, bytes, size_t(length));
  any->buf[length] = 0;
  any->size = length;
  return any;
}

int32_t encodeContentInfo(QVBinary* out, int32_t type, const QVBinary* contentDer) {
  if (out == nullptr || contentDer == nullptr || contentDer->data == nullptr || contentDer->length <= 0) {
    return QV_PKI_ARGUMENT;
  }
  if (type < QV_PKCS7_DATA || type > QV_PKCS7_ENCRYPTED_DATA) return QV_PKI_CONTENT_TYPE;
  AsnPtr<ContentInfo_t> info = makeAsn<ContentInfo_t>(&asn_DEF_ContentInfo);
  if (info == nullptr) return QV_PKI_MEMORY;
  if (QVAsn_SetOidById(QV_OID_PKCS7_DATA + type - QV_PKCS7_DATA, &info->contentType) != QV_ASN_OK) {
    return QV_PKI_CODER;
  }
  info->content = newAny(contentDer->data, contentDer->length);
  if (info->content == nullptr) return QV_PKI_MEMORY;
  return QVAsn_EncodeDer(info.get(), &asn_DEF_ContentInfo, out) == QV_ASN_OK ? QV_PKI_OK : QV_PKI_CODER;
}

int32_t readContentInfo(const ContentInfo_t& info, int32_t* type, QVBinary* contentDer) {
  *type = contentTypeOf(info.contentType);
  *contentDer = QVBinary{};
  if (*type == 0) return QV_PKI_CONTENT_TYPE;
  // A view into info, valid only as long as info lives. Missing content still returns QV_PKI_OK
  // with length 0, so callers must check the length.
  if (info.content != nullptr) *contentDer = QVBinary{info.content->buf, info.content->size};
  return QV_PKI_OK;
}

int32_t encodeOctetString(QVBinary* out, const uint8_t* bytes, int32_t length) {
  OCTET_STRING_t octets{};
  // The cast only satisfies the field type. The struct is never freed through the ASN.1 library,
  // so the bytes stay the caller's.
  octets.buf = const_cast<uint8_t*>(bytes);
  octets.size = length;
  return QVAsn_EncodeDer(&octets, &asn_DEF_OCTET_STRING, out) == QV_ASN_OK ? QV_PKI_OK : QV_PKI_CODER;
}

int32_t encryptedDataCodeOf(const OBJECT_IDENTIFIER_t& oid) {
  const QVOidId id = oidIdOf(oid);
  if (id < QV_OID_PBE_SHA1_RC4_128 || id > QV_OID_PBE_SHA1_RC2_40_CBC) return QV_PKI_UNSUPPORTED;
  return id - QV_OID_PBE_SHA1_RC4_128 + QV_PKCS7_SHA1_RC4_128;
}

}  // namespace lumora::pkcs7
