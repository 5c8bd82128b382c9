// PKCS#8 PrivateKeyInfo and EncryptedPrivateKeyInfo over the generated
// types.
#include "service/pkcs8/pkcs8.h"

#include <cstring>

#include "BIT_STRING.h"
#include "EncryptedPrivateKeyInfo.h"
#include "PrivateKeyInfo.h"
#include "service/pbe/pbe_internal.h"
#include "service/pki/pki_support.h"

namespace {

// Converts private keys between DER and plain structs: PrivateKeyInfo to and from QVPkcs8Key,
// EncryptedPrivateKeyInfo to and from QVPbeResult. Nothing is encrypted or decrypted here;
// encrypted bytes pass through as they are. Both pairs share setAlgorithm for writing and copyOut
// for reading, with oidOfCode and codeOfOid translating between codes and OIDs. The decoders
// gather heap copies in a local struct and hand it over when it is complete, after which the
// caller releases it with the matching free function.
bool hasBytes(const QVBinary* b) { return b != nullptr && b->data != nullptr && b->length > 0; }

// The algorithm codes: the PBE types 1..9 by their OIDs, then the key
// algorithms.
QVOidId oidOfCode(int32_t code) {
  if (const qvpbe::Scheme* scheme = qvpbe::schemeOfType(code)) return scheme->oid;
  if (code == QV_PKCS8_RSA) return QV_OID_RSA_ENCRYPTION;
  return QV_OID_NONE;  // the KCDSA codes are read, never written
}

int32_t codeOfOid(const OBJECT_IDENTIFIER_t& oid) {
  QVOidId id = QV_OID_NONE;
  // An OID that cannot be looked up gives 0, which both decoders report as unsupported.
  if (QVAsn_GetOidId(&id, &oid) != QV_ASN_OK) return 0;
  if (id == QV_OID_RSA_ENCRYPTION) return QV_PKCS8_RSA;
  if (id == QV_OID_KCDSA) return QV_PKCS8_KCDSA;
  if (id == QV_OID_KCDSA1) return QV_PKCS8_KCDSA1;
  return qvpbe::typeOfOid(id);
}

// A new heap byte string with a copy of the bytes (null when it cannot be
// had).
QVBinary* newCopy(const uint8_t* bytes, int size) {
  QVBinary* copy = QVBinary_New(0);
  // Zero bytes give an empty string rather than null, so callers can take null to mean out of
  // memory.
  if (copy != nullptr && size > 0 && QVBinary_Set(copy, bytes, size) != 0) {
    QVBinary_Free(copy);
    return nullptr;
  }
  return copy;
}

// Takes the pointer by reference and nulls it, so a second call on the same field does nothing.
// The wipe has to come before the free.
void freeSecret(QVBinary*& b) {
  if (b == nullptr) return;
  QVBinary_SecureClear(b);
  QVBinary_Free(b);
  b = nullptr;
}

// The algorithm identifier {OID of code, a copy of parameters when given}.
int32_t setAlgorithm(AlgorithmIdentifier_t& algorithm, int32_t code, const QVBinary* parameters) {
  const QVOidId id = oidOfCode(code);
  if (id == QV_OID_NONE) return QV_PKI_UNSUPPORTED;
  QVBinary copy{};
  if (hasBytes(parameters) && QVBinary_Copy(&copy, parameters) != 0) return QV_PKI_MEMORY;
  // Missing and empty parameters are both passed as null, which leaves the field out.
  const int32_t status = qvpki::fromAsn(QVAsn_SetAlgorithmId(&algorithm, hasBytes(&copy) ? &copy : nullptr, id));
  QVBinary_Clear(&copy);
  return status;
}

// Copies of an algorithm's parameters (a new byte string, only when
// present) and of an OCTET STRING's bytes; the caller frees both.
int32_t copyOut(const AlgorithmIdentifier_t& algorithm, const OCTET_STRING_t& octets, QVBinary** parameters,
                QVBinary* bytes) {
  // Absent parameters leave *parameters untouched, so callers start it as null. If the second copy
  // then fails, the first is already set and the caller has to free it.
  if (const ANY_t* given = algorithm.parameters) {
    *parameters = newCopy(given->buf, given->size);
    if (*parameters == nullptr) return QV_PKI_MEMORY;
  }
  return QVAsn_OctetStringToBinary(&octets, bytes) == QV_ASN_OK ? QV_PKI_OK : QV_PKI_MEMORY;
}

// The randomNum attribute: {id-randomNum, SET {BIT STRING of the bytes}}.
int32_t addRandomNum(PrivateKeyInfo_t& info, const QVBinary& randomNum) {
  qvpki::AsnLocal<BIT_STRING_t> bits(&asn_DEF_BIT_STRING);
  if (QVAsn_SetBitString(&bits.value, &randomNum) != QV_ASN_OK) return QV_PKI_MEMORY;
  // The value consists of whole bytes, so no bits of the last byte are unused: 20 bytes are 160
  // bits.
  bits.value.bits_unused = 0;
  qvpki::SecretBinary value;
  if (int32_t status = bits.encode(&value.b)) return status;
  // The list belongs to info at once and is released with it. The attribute belongs to nobody
  // until QVAsn_SetAdd succeeds, so the failure paths below free it themselves.
  info.attributes = static_cast<Pkcs8Attributes_t*>(calloc(1, sizeof(Pkcs8Attributes_t)));
  auto* attribute = static_cast<Attribute_t*>(calloc(1, sizeof(Attribute_t)));
  if (info.attributes == nullptr || attribute == nullptr) {
    // Nothing has been put in the attribute yet, so a plain free is enough, and it accepts null.
    free(attribute);
    return QV_PKI_MEMORY;
  }
  int32_t status = qvpki::fromAsn(QVAsn_SetAttribute(attribute, QV_OID_KISA_RANDOM_NUM, &value.b));
  if (status == 0 && QVAsn_SetAdd(&info.attributes->list, attribute) != QV_ASN_OK) status = QV_PKI_MEMORY;
  // Reached with a non-zero status only while the attribute is outside the list, so it is not
  // freed twice.
  if (status != 0) QVAsn_FreeStruct(&asn_DEF_Attribute, attribute);
  return status;
}

// The bytes of the last randomNum value among the attributes, or null.
int32_t readRandomNum(const Pkcs8Attributes_t* attributes, QVBinary** randomNum) {
  // Attributes are optional; without them the call succeeds and *randomNum stays as it was.
  if (attributes == nullptr) return QV_PKI_OK;
  for (int i = 0; i < attributes->list.count; ++i) {
    const Attribute_t* attribute = attributes->list.array[i];
    QVOidId id = QV_OID_NONE;
    // Other attributes, and ones whose OID is not recognized, are skipped rather than treated as
    // errors.
    if (attribute == nullptr || QVAsn_GetOidId(&id, &attribute->type) != QV_ASN_OK || id != QV_OID_KISA_RANDOM_NUM)
      continue;
    for (int v = 0; v < attribute->values.list.count; ++v) {
      const AttributeValue_t* value = attribute->values.list.array[v];
      const QVBinary der{value != nullptr ? value->buf : nullptr, value != nullptr ? value->size : 0};
      qvpki::AsnHeap<BIT_STRING_t> bits(&asn_DEF_BIT_STRING);
      // A randomNum value that is not a BIT STRING fails the whole decoding. A copy from an
      // earlier value stays in *randomNum for the caller to free.
      if (int32_t status = bits.decode(&der)) return status;
      QVBinary* copy = newCopy(bits.value->buf, bits.value->size);
      if (copy == nullptr) return QV_PKI_MEMORY;
      // The older copy goes once the new one exists: with two values, the second is returned and
      // the first is wiped.
      freeSecret(*randomNum);
      *randomNum = copy;
    }
  }
  return QV_PKI_OK;
}

}  // namespace

extern "C" {

int32_t QVPKCS8_EncodePrivateKeyInfo(QVBinary* out, const QVPkcs8Key* key) {
  if (out == nullptr || key == nullptr || !hasBytes(&key->privateKey)) return QV_PKI_ARGUMENT;
  qvpki::AsnLocal<PrivateKeyInfo_t> info(&asn_DEF_PrivateKeyInfo);
  if (int32_t status = setAlgorithm(info.value.privateKeyAlgorithm, key->algorithm, key->parameters)) return status;
  if (asn_long2INTEGER(&info.value.version, key->version) != 0 ||
      QVAsn_SetOctetString(&info.value.privateKey, &key->privateKey) != QV_ASN_OK)
    return QV_PKI_MEMORY;
  if (key->randomNum != nullptr) {
    if (int32_t status = addRandomNum(info.value, *key->randomNum)) return status;
  }
  // The status is held back so that the wipe below runs whether or not encoding worked.
  const int32_t status = info.encode(out);
  // The key's bytes go from the structure before it is released.
  if (info.value.privateKey.buf != nullptr)
    plat::secureZero(info.value.privateKey.buf, size_t(info.value.privateKey.size));
  return status;
}

int32_t QVPKCS8_DecodePrivateKeyInfo(QVPkcs8Key* key, const QVBinary* der) {
  // The struct is reset below without freeing what it pointed to, so a key from an earlier call
  // must be released first.
  if (key == nullptr || !hasBytes(der)) return QV_PKI_ARGUMENT;
  *key = QVPkcs8Key{};
  qvpki::AsnHeap<PrivateKeyInfo_t> info(&asn_DEF_PrivateKeyInfo);
  if (int32_t status = info.decode(der)) return status;
  // Declared after info and thus destroyed before it, while the buffer still exists.
  struct Wipe {  // the decoded key's bytes, on every path
    PrivateKeyInfo_t* info;
    ~Wipe() {
      if (info->privateKey.buf != nullptr) plat::secureZero(info->privateKey.buf, size_t(info->privateKey.size));
    }
  } wipe{info.value};
  long version = 0;
  // The struct holds 32 bits but long may have 64, so a version of 2147483648 is refused instead
  // of being cut off.
  if (!qvpki::integerValue(info.value->version, &version) || version < INT32_MIN || version > INT32_MAX)
    return QV_PKI_CODER;
  const int32_t algorithm = codeOfOid(info.value->privateKeyAlgorithm.algorithm);
  if (algorithm == 0) return QV_PKI_UNSUPPORTED;
  // Collected here first, so a failure leaves *key empty. The final assignment copies the
  // pointers, and with them the ownership; this local has no destructor that would free them.
  QVPkcs8Key decoded{int32_t(version), algorithm, nullptr, {}, nullptr};
  int32_t status =
      copyOut(info.value->privateKeyAlgorithm, info.value->privateKey, &decoded.parameters, &decoded.privateKey);
  if (status == 0) status = readRandomNum(info.value->attributes, &decoded.randomNum);
  if (status != 0) {
    // Copes with a half-filled struct, since members not yet set are null or empty.
    QVPKCS8_FreePrivateKeyInfo(&decoded);
    return status;
  }
  *key = decoded;
  return QV_PKI_OK;
}

int32_t QVPKCS8_FreePrivateKeyInfo(QVPkcs8Key* key) {
  if (key == nullptr) return QV_PKI_ARGUMENT;
  QVBinary_SecureClear(&key->privateKey);
  freeSecret(key->parameters);
  freeSecret(key->randomNum);
  // Clears the codes and lengths as well, so a second call finds null pointers.
  plat::secureZero(key, sizeof *key);
  return QV_PKI_OK;
}

int32_t QVPKCS8_EncodeEncryptedPrivateKeyInfo(QVBinary* out, const QVPbeResult* info) {
  if (out == nullptr || info == nullptr) return QV_PKI_ARGUMENT;
  // Done before info is read, so out must not be the data member of info.
  QVBinary_Clear(out);
  if (!hasBytes(&info->data)) return QV_PKI_ARGUMENT;
  qvpki::AsnLocal<EncryptedPrivateKeyInfo_t> encrypted(&asn_DEF_EncryptedPrivateKeyInfo);
  if (int32_t status = setAlgorithm(encrypted.value.encryptionAlgorithm, info->type, info->parameters)) return status;
  if (QVAsn_SetOctetString(&encrypted.value.encryptedData, &info->data) != QV_ASN_OK) return QV_PKI_MEMORY;
  return encrypted.encode(out);
}

int32_t QVPKCS8_DecodeEncryptedPrivateKeyInfo(QVPbeResult* info, const QVBinary* der) {
  if (info == nullptr) return QV_PKI_ARGUMENT;
  *info = QVPbeResult{};
  // Tested after the reset, so even with a bad der the caller gets an empty struct that can be
  // passed to the free function. Earlier contents are not freed by the reset.
  if (!hasBytes(der)) return QV_PKI_ARGUMENT;
  qvpki::AsnHeap<EncryptedPrivateKeyInfo_t> encrypted(&asn_DEF_EncryptedPrivateKeyInfo);
  if (int32_t status = encrypted.decode(der)) return status;
  const int32_t type = codeOfOid(encrypted.value->encryptionAlgorithm.algorithm);
  if (type == 0) return QV_PKI_UNSUPPORTED;
  QVPbeResult decoded{type, nullptr, {}};
  const int32_t status =
      copyOut(encrypted.value->encryptionAlgorithm, encrypted.value->encryptedData, &decoded.parameters, &decoded.data);
  if (status != 0) {
    // Releases the parameters if they were copied before the data failed.
    QVPKCS8_FreeEncryptedPrivateKeyInfo(&decoded);
    return status;
  }
  *info = decoded;
  return QV_PKI_OK;
}

int32_t QVPKCS8_FreeEncryptedPrivateKeyInfo(QVPbeResult* info) {
  if (info == nullptr) return QV_PKI_ARGUMENT;
  // The ciphertext and parameters get the same wiping as the plain key in
  // QVPKCS8_FreePrivateKeyInfo.
  freeSecret(info->parameters);
  QVBinary_SecureClear(&info->data);
  plat::secureZero(info, sizeof *info);
  return QV_PKI_OK;
}

}  // extern "C"
