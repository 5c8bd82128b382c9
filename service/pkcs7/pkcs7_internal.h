// What PKCS#12 shares with PKCS#7: an owner for decoded ASN.1 structures,
// ContentInfo in and out, and the EncryptedData algorithm codes.
#pragma once
#include <stdint.h>

#include <cstring>
#include <memory>

#include "ANY.h"
#include "Certificate.h"
#include "ContentInfo.h"
#include "IssuerAndSerialNumber.h"
#include "OCTET_STRING.h"
#include "base/binary.h"
#include "service/asn1/asn1_glue.h"
#include "service/asn1/oid_table.h"
#include "service/pki/pki_support.h"
#include "service/pki/pki_types.h"

namespace lumora::pkcs7 {

using qvpki::SecretBinary;

// Signature algorithm codes of a SignerInfo.
enum SignatureCode : int32_t { kCodeRsa = 1, kCodeKcdsa = 4 };

// Flags of QVPKCS7_Sign.
enum SignFlags : int32_t { kAddSignerCertificate = 1, kNeedsOption = 2 };

// Frees one asn1c structure (and its shell) by its descriptor.
template <typename T>
struct AsnDeleter {
  asn_TYPE_descriptor_t* type;
  void operator()(T* structure) const {
    if (structure != nullptr) QVAsn_FreeStruct(type, structure);
  }
};
template <typename T>
using AsnPtr = std::unique_ptr<T, AsnDeleter<T>>;

template <typename T>
AsnPtr<T> makeAsn(asn_TYPE_descriptor_t* type) {
  return AsnPtr<T>(static_cast<T*>(calloc(1, sizeof(T))), AsnDeleter<T>{type});
}

// Decodes the bytes into a new structure; the decoder's status (4 for
// every coder failure, 1 for no bytes).
template <typename T>
int32_t decodeAsn(AsnPtr<T>* out, asn_TYPE_descriptor_t* type, const uint8_t* bytes, int32_t length) {
  if (bytes == nullptr || length <= 0) return 1;
  const QVBinary in{const_cast<uint8_t*>(bytes), length};
  void* cell = nullptr;
  const int32_t status = QVAsn_DecodeBer(&in, type, &cell);
  if (status != QV_ASN_OK) return status == QV_ASN_NO_MEMORY ? 2 : 4;
  *out = AsnPtr<T>(static_cast<T*>(cell), AsnDeleter<T>{type});
  return 0;
}

// A new ANY holding a copy of the bytes; null when memory runs out.
ANY_t* newAny(const uint8_t* bytes, int32_t length);

// Moves a copy of source into the structure at destination (which holds
// nothing yet).
template <typename T>
int32_t copyInto(T* destination, const T* source, asn_TYPE_descriptor_t* type) {
  void* copy = nullptr;
  if (QVAsn_Clone(&copy, source, type) != QV_ASN_OK) return 4;
  std::memcpy(destination, copy, sizeof(T));
  free(copy);
  return 0;
}

// An algorithm identifier with DER NULL parameters or none.
int32_t setAlgorithm(AlgorithmIdentifier_t* algorithm, QVOidId id, bool nullParameters);
// The certificate's issuer and serial number, copied.
int32_t setIssuerAndSerial(IssuerAndSerialNumber_t* id, const Certificate_t& certificate);
// 0 when id names the certificate; the name comparison's status when the
// issuers differ, 6 when only the serial numbers do.
int32_t compareIssuerAndSerial(const IssuerAndSerialNumber_t& id, const Certificate_t& certificate);

// The QVOidId of an OID; 0 when it is not in the table.
QVOidId oidIdOf(const OBJECT_IDENTIFIER_t& oid);
// Content type 1..6 of an OID, 0 for any other.
int32_t contentTypeOf(const OBJECT_IDENTIFIER_t& oid);

// ContentInfo { OID of type 1..6, [0] the content DER }; out emptied first.
int32_t encodeContentInfo(QVBinary* out, int32_t type, const QVBinary* contentDer);
// The content type (102 for an unknown one) and a share of the content's
// DER ({pointer, length} into info; empty when the content is absent).
int32_t readContentInfo(const ContentInfo_t& info, int32_t* type, QVBinary* contentDer);
// The content of a ContentInfo of the wanted type (1..6) decoded as T;
// otherTypeStatus for a ContentInfo of another known type, 4 for
// undecodable bytes.
template <typename T>
int32_t decodeTypedContent(AsnPtr<T>* out, asn_TYPE_descriptor_t* descriptor, const QVBinary& der,
                           int32_t wantedType, int32_t otherTypeStatus) {
  AsnPtr<ContentInfo_t> info;
  int32_t status = decodeAsn(&info, &asn_DEF_ContentInfo, der.data, der.length);
  if (status != QV_PKI_OK) return status == QV_PKI_ARGUMENT ? QV_PKI_CODER : status;
  int32_t type = 0;
  QVBinary content{};
  status = readContentInfo(*info, &type, &content);
  if (status != QV_PKI_OK) return status;
  if (type != wantedType) return otherTypeStatus;
  status = decodeAsn(out, descriptor, content.data, content.length);
  return status == QV_PKI_ARGUMENT ? QV_PKI_CODER : status;
}

// DER of the OCTET STRING of bytes.
int32_t encodeOctetString(QVBinary* out, const uint8_t* bytes, int32_t length);

// The EncryptedData code (102..107) of an algorithm OID; 3 for another.
int32_t encryptedDataCodeOf(const OBJECT_IDENTIFIER_t& oid);

}  // namespace lumora::pkcs7
