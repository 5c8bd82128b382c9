// The X.509 certificate API over the generated Certificate type.
#include "service/x509/certificate.h"

#include <openssl/bn.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "GeneralizedTime.h"
#include "UTCTime.h"
#include "base/memory.h"
#include "base/strings.h"
#include "service/asn1/asn1_glue.h"
#include "service/x509/certificate_internal.h"
#include "service/x509/field_text.h"

namespace {

// The cell's certificate, or null with the cell's status.
const Certificate_t* certificateOf(QVCertificate* const* cell, int32_t* status) {
  // A missing cell and a cell holding no certificate get different statuses, which the public
  // functions mostly hand on unchanged.
  if (cell == nullptr) {
    *status = QV_X509_NULL_CELL;
    return nullptr;
  }
  if (*cell == nullptr) {
    *status = QV_X509_EMPTY_CELL;
    return nullptr;
  }
  *status = QV_X509_OK;
  return *cell;
}

// A failed lookup also gives QV_OID_NONE, so callers can switch on the id without handling a
// second status.
QVOidId idOf(const OBJECT_IDENTIFIER_t& oid) {
  QVOidId id = QV_OID_NONE;
  return QVAsn_GetOidId(&id, &oid) == QV_ASN_OK ? id : QV_OID_NONE;
}

// A whole text into text[0..size), or -22222 and the text left empty.
int32_t putText(char* text, int32_t size, const char* value) {
  const size_t length = std::strlen(value);
  // The terminator needs a place too: a 14-character time fits a size of 15 but not 14. Nothing is
  // written on failure; the text is empty then because QVX509_GetFieldText emptied it beforehand.
  if (size <= 0 || length >= size_t(size)) return QV_X509_TEXT_TOO_LONG;
  std::memcpy(text, value, length + 1);
  return QV_X509_OK;
}

int32_t putHex(char* text, int32_t size, const uint8_t* bytes, int n) {
  // Tested before the cast below, where a negative size would turn into a huge size_t.
  if (size <= 0) return QV_X509_HEX_TOO_LONG;
  return QVStr_BinToHex(text, size_t(size), bytes, bytes != nullptr && n > 0 ? size_t(n) : 0) == 0
             ? QV_X509_OK
             : QV_X509_HEX_TOO_LONG;
}

// A time as broken-down UTC time and as seconds; 10003 when absent or
// unreadable, 10004 for another kind.
int32_t readTime(const Time_t& time, struct tm* broken, time_t* seconds) {
  std::memset(broken, 0, sizeof *broken);
  errno = EPERM;  // asn1c's way to tell -1 the time from -1 the failure
  switch (time.present) {
    case Time_PR_NOTHING:
      return QV_X509_BAD_TIME;
    case Time_PR_utcTime:
      *seconds = asn_UT2time(&time.choice.utcTime, broken, 1);
      break;
    case Time_PR_generalTime:
      *seconds = asn_GT2time(&time.choice.generalTime, broken, 1);
      break;
    default:
      return QV_X509_TIME_KIND;
  }
  // The value -1 alone is no failure, since it is also 1969-12-31 23:59:59 UTC. It counts as one
  // only if the conversion changed errno from the EPERM set above.
  return *seconds == time_t(-1) && errno != EPERM ? QV_X509_BAD_TIME : QV_X509_OK;
}

// Any id other than QV_X509_FIELD_NOT_BEFORE yields notAfter, so callers must pass only the two
// validity ids, as the case labels around each call ensure.
const Time_t* timeField(const Certificate_t& certificate, int32_t fieldId) {
  const Validity_t& validity = certificate.tbsCertificate.validity;
  return fieldId == QV_X509_FIELD_NOT_BEFORE ? &validity.notBefore : &validity.notAfter;
}

bool isExtensionField(int32_t fieldId) {
  return fieldId >= QV_X509_FIELD_FIRST_EXTENSION && fieldId <= QV_X509_FIELD_LAST_EXTENSION;
}

// A certificate names its signature algorithm twice: inside the signed part
// (QV_X509_FIELD_SIGNATURE) and outside it. The outer one is the default here, so callers filter
// the ids first.
const AlgorithmIdentifier_t* algorithmField(const Certificate_t& certificate, int32_t fieldId) {
  switch (fieldId) {
    case QV_X509_FIELD_SIGNATURE:
      return &certificate.tbsCertificate.signature;
    case QV_X509_FIELD_PUBLIC_KEY_ALGORITHM:
      return &certificate.tbsCertificate.subjectPublicKeyInfo.algorithm;
    default:
      return &certificate.signatureAlgorithm;
  }
}

// A two's-complement INTEGER of at most 8 bytes (asn1c's own reader shifts
// a negative value left, which is undefined).
bool readLong(const INTEGER_t& integer, long* value) {
  // An INTEGER without octets reads as 0. Longer than 8 octets is refused even if the extra
  // leading ones only repeat the sign.
  if (integer.size > int(sizeof(uint64_t)) || (integer.size > 0 && integer.buf == nullptr)) return false;
  // Starting from all ones extends the sign of a negative value: the single octet FF becomes -1,
  // while 00 80 starts from zero and becomes 128.
  uint64_t bits = integer.size > 0 && (integer.buf[0] & 0x80) != 0 ? ~uint64_t(0) : 0;
  for (int i = 0; i < integer.size; ++i) bits = (bits << 8) | integer.buf[i];
  *value = long(int64_t(bits));
  return true;
}

// Gives the stored number, not the customary name: a v3 certificate yields "2". An absent version
// yields "0", the encoding's default of v1.
int32_t versionText(const Certificate_t& certificate, char* text, int32_t size) {
  long version = 0;
  const INTEGER_t* stored = certificate.tbsCertificate.version;
  if (stored != nullptr && !readLong(*stored, &version)) return QV_X509_CODER;
  // Large enough for any 64-bit long: the longest, -9223372036854775808, takes 20 characters and a
  // terminator.
  char digits[24];
  QVStr_Snprintf(digits, sizeof digits, "%ld", version);
  return putText(text, size, digits);
}

int32_t timeText(const Time_t& time, char* text, int32_t size) {
  struct tm broken;
  time_t seconds = 0;
  const int32_t status = readTime(time, &broken, &seconds);
  // readTime uses one status for both absent and unreadable times. Here they are separated: a time
  // that is present but unreadable becomes QV_X509_CODER, and an absent one keeps
  // QV_X509_BAD_TIME.
  if (status == QV_X509_BAD_TIME && time.present != Time_PR_NOTHING) return QV_X509_CODER;
  if (status != QV_X509_OK) return status;
  char digits[32];
  // Always 14 digits in UTC for a four-digit year, for example 20250131235959.
  if (std::strftime(digits, sizeof digits, "%Y%m%d%H%M%S", &broken) == 0) return QV_X509_CODER;
  return putText(text, size, digits);
}

int32_t fieldText(const Certificate_t& certificate, char* text, int32_t size, int32_t fieldId, int32_t flags) {
  const TBSCertificate_t& tbs = certificate.tbsCertificate;
  switch (fieldId) {
    case QV_X509_FIELD_VERSION:
      return versionText(certificate, text, size);
    case QV_X509_FIELD_SERIAL_NUMBER:
      // These are the INTEGER's content octets, so a sign octet shows: a serial number stored as
      // 00 80 gives the digits 0080, not 80.
      return putHex(text, size, tbs.serialNumber.buf, tbs.serialNumber.size);
    case QV_X509_FIELD_SUBJECT_PUBLIC_KEY:
      return putHex(text, size, tbs.subjectPublicKeyInfo.subjectPublicKey.buf,
                    tbs.subjectPublicKeyInfo.subjectPublicKey.size);
    case QV_X509_FIELD_SIGNATURE_VALUE:
      return putHex(text, size, certificate.signature.buf, certificate.signature.size);
    case QV_X509_FIELD_SIGNATURE:
    case QV_X509_FIELD_PUBLIC_KEY_ALGORITHM:
    case QV_X509_FIELD_SIGNATURE_ALGORITHM:
      return QVX509_AlgorithmToString(algorithmField(certificate, fieldId), text, size);
    case QV_X509_FIELD_ISSUER:
      // Only the exact value 1 turns the name option on; flags is not treated as a bit mask here,
      // though extensions receive it whole.
      return QVX509_NameToString(text, &tbs.issuer, size, flags == 1);
    case QV_X509_FIELD_SUBJECT:
      return QVX509_NameToString(text, &tbs.subject, size, flags == 1);
    case QV_X509_FIELD_NOT_BEFORE:
    case QV_X509_FIELD_NOT_AFTER:
      return timeText(*timeField(certificate, fieldId), text, size);
    case QV_X509_FIELD_SUBJECT_PUBLIC_KEY_INFO:
      return QV_X509_NOT_SUPPORTED;
    // Succeeds with empty text whether or not the certificate carries a unique identifier;
    // fieldDer answers QV_X509_NOT_SUPPORTED for the same ids.
    case QV_X509_FIELD_ISSUER_UNIQUE_ID:
    case QV_X509_FIELD_SUBJECT_UNIQUE_ID:
      return QV_X509_OK;
    default:
      if (isExtensionField(fieldId)) return QVX509_ExtensionToString(tbs.extensions, fieldId, text, size, flags);
      return QV_X509_UNKNOWN_FIELD;
  }
}

int32_t encodeVersion(const Certificate_t& certificate, QVBinary* der) {
  if (certificate.tbsCertificate.version != nullptr) {
    return QVAsn_EncodeDer(certificate.tbsCertificate.version, &asn_DEF_Version, der);
  }
  // DER leaves out a version equal to the default, so an absent one is encoded from a temporary
  // zero, giving 02 01 00.
  INTEGER_t zero{};
  if (asn_long2INTEGER(&zero, 0) != 0) return QV_X509_CODER;
  const int32_t status = QVAsn_EncodeDer(&zero, &asn_DEF_Version, der);
  // Only the contents are released: asn_long2INTEGER allocated the buffer, but the structure
  // itself is on the stack.
  ASN_STRUCT_FREE_CONTENTS_ONLY(asn_DEF_Version, &zero);
  return status;
}

int32_t fieldDer(const Certificate_t& certificate, QVBinary* der, int32_t fieldId) {
  const TBSCertificate_t& tbs = certificate.tbsCertificate;
  switch (fieldId) {
    case QV_X509_FIELD_VERSION:
      return encodeVersion(certificate, der);
    case QV_X509_FIELD_SERIAL_NUMBER:
      return QVAsn_EncodeDer(&tbs.serialNumber, &asn_DEF_CertificateSerialNumber, der);
    case QV_X509_FIELD_SIGNATURE:
    case QV_X509_FIELD_PUBLIC_KEY_ALGORITHM:
    case QV_X509_FIELD_SIGNATURE_ALGORITHM:
      return QVAsn_EncodeDer(algorithmField(certificate, fieldId), &asn_DEF_AlgorithmIdentifier, der);
    case QV_X509_FIELD_ISSUER:
      return QVAsn_EncodeDer(&tbs.issuer, &asn_DEF_Name, der);
    case QV_X509_FIELD_SUBJECT:
      return QVAsn_EncodeDer(&tbs.subject, &asn_DEF_Name, der);
    case QV_X509_FIELD_NOT_BEFORE:
    case QV_X509_FIELD_NOT_AFTER:
      return QVAsn_EncodeDer(timeField(certificate, fieldId), &asn_DEF_Time, der);
    case QV_X509_FIELD_SUBJECT_PUBLIC_KEY_INFO:
      return QVAsn_EncodeDer(&tbs.subjectPublicKeyInfo, &asn_DEF_SubjectPublicKeyInfo, der);
    case QV_X509_FIELD_SUBJECT_PUBLIC_KEY:
      // Encodes the whole BIT STRING with its tag, length and unused-bits octet, whereas the text
      // form of this field shows only the key octets.
      return QVAsn_EncodeDer(&tbs.subjectPublicKeyInfo.subjectPublicKey, &asn_DEF_BIT_STRING, der);
    case QV_X509_FIELD_SIGNATURE_VALUE:
      return QVAsn_EncodeDer(&certificate.signature, &asn_DEF_BIT_STRING, der);
    case QV_X509_FIELD_ISSUER_UNIQUE_ID:
    case QV_X509_FIELD_SUBJECT_UNIQUE_ID:
      return QV_X509_NOT_SUPPORTED;
    default: {
      if (!isExtensionField(fieldId)) return QV_X509_UNKNOWN_FIELD;
      const Extension_t* extension = nullptr;
      const int32_t found = QVX509_FindExtension(fieldId, &extension, tbs.extensions);
      if (found != QV_X509_TEXT_OK) return found;
      // The result is what the extension's OCTET STRING wraps, without that wrapper: an extnValue
      // encoded as 04 02 30 00 gives 30 00. An empty value is a success with an empty der.
      const OCTET_STRING_t& value = extension->extnValue;
      QVBinary_Clear(der);
      if (value.size > 0 && QVBinary_Set(der, value.buf, value.size) != 0) return QV_ASN_NO_MEMORY;
      return QV_X509_OK;
    }
  }
}

// Signature identifiers count as RSA too, so a key labelled with one is accepted;
// QVX509_ParseAlgorithm treats the same four ids as RSA.
bool isRsaKeyAlgorithm(QVOidId id) {
  return id == QV_OID_RSA_ENCRYPTION || id == QV_OID_SHA1_WITH_RSA || id == QV_OID_SHA256_WITH_RSA ||
         id == QV_OID_SHA512_WITH_RSA;
}

// The hash of a signature algorithm; 0 when it names none.
int32_t signatureHash(QVOidId id) {
  // The KCDSA identifiers also give 0, as they do not fix a hash; QVX509_GetVerifyKey then derives
  // it from the domain parameters.
  switch (id) {
    case QV_OID_SHA1_WITH_RSA:
      return QV_X509_HASH_SHA1;
    case QV_OID_SHA256_WITH_RSA:
      return QV_X509_HASH_SHA256;
    case QV_OID_SHA512_WITH_RSA:
      return QV_X509_HASH_SHA512;
    default:
      return 0;
  }
}

enum : int32_t { kHashSha224 = 4, kHashHas160 = 8 };

// The hash that goes with the size of q in KCDSA domain parameters; 0 when
// they do not read or q has another size.
int32_t kcdsaHashOfParameters(const uint8_t* der, int32_t length) {
  QVKcdsaOperation operation{};
  if (QVKcdsa_ReadDomainParams(&operation, der, length) != 0) return 0;
  // The size must be taken before QVKcdsa_FreeParams releases q. It counts significant bits, so a
  // q whose top bit is clear, say 255 bits long, matches no case and gives 0.
  const int qBits = BN_num_bits(operation.q);
  QVKcdsa_FreeParams(&operation);
  switch (qBits) {
    case 160:
      return kHashHas160;
    case 224:
      return kHashSha224;
    case 256:
      return QV_X509_HASH_SHA256;
    default:
      return 0;
  }
}

}  // namespace

extern "C" {

// The cell must hold null or a certificate it owns, because a successful decode replaces and frees
// the old one.
int32_t QVX509_DecodeCertificate(QVCertificate** cell, const QVBinary* der) {
  if (cell == nullptr || der == nullptr) return QV_X509_NULL_ARGUMENT;
  void* decoded = nullptr;
  const int32_t status = QVAsn_DecodeBer(der, &asn_DEF_Certificate, &decoded);
  // Leaving before the old certificate is freed means a failed decode keeps the cell as it was.
  // Running out of memory keeps its own status; other failures become QV_X509_CODER.
  if (status != QV_ASN_OK) return status == QV_ASN_NO_MEMORY ? status : QV_X509_CODER;
  if (*cell != nullptr) QVAsn_FreeStruct(&asn_DEF_Certificate, *cell);
  *cell = static_cast<QVCertificate*>(decoded);
  return QV_X509_OK;
}

int32_t QVX509_EncodeCertificate(QVBinary* der, QVCertificate* const* cell) {
  int32_t status;
  const Certificate_t* certificate = certificateOf(cell, &status);
  if (certificate == nullptr) return status;
  if (der == nullptr) return QV_X509_NULL_ARGUMENT;
  return QVAsn_EncodeDer(certificate, &asn_DEF_Certificate, der);
}

// Emptying the cell afterwards makes a repeated call harmless: it frees nothing and returns
// QV_X509_EMPTY_CELL.
int32_t QVX509_FreeCertificate(QVCertificate** cell) {
  int32_t status;
  if (certificateOf(cell, &status) == nullptr) return status;
  QVAsn_FreeStruct(&asn_DEF_Certificate, *cell);
  *cell = nullptr;
  return QV_X509_OK;
}

// Also releases the cell itself, which therefore has to come from the QVMem allocator and must not
// be used afterwards. For an empty cell the status is QV_X509_EMPTY_CELL, yet the cell is still
// released.
int32_t QVX509_DeleteCertificate(QVCertificate** cell) {
  if (cell == nullptr) return QV_X509_NULL_CELL;
  const int32_t status = QVX509_FreeCertificate(cell);
  QVMem_Free(cell);
  return status;
}

// Hands out a pointer into the decoded certificate, whose type depends on fieldId. The caller must
// not free it, and it is valid only until the certificate is freed or replaced.
int32_t QVX509_GetField(const void** field, QVCertificate* const* cell, int32_t fieldId) {
  if (field == nullptr) return QV_X509_NULL_ARGUMENT;
  int32_t status;
  const Certificate_t* certificate = certificateOf(cell, &status);
  if (certificate == nullptr) return status;
  const TBSCertificate_t& tbs = certificate->tbsCertificate;
  switch (fieldId) {
    // The pointer is null, with an OK status, when the certificate leaves its version out.
    case QV_X509_FIELD_VERSION:
      *field = tbs.version;
      return QV_X509_OK;
    case QV_X509_FIELD_SERIAL_NUMBER:
      *field = &tbs.serialNumber;
      return QV_X509_OK;
    case QV_X509_FIELD_SIGNATURE:
    case QV_X509_FIELD_SIGNATURE_ALGORITHM:
      *field = algorithmField(*certificate, fieldId);
      return QV_X509_OK;
    case QV_X509_FIELD_ISSUER:
      *field = &tbs.issuer;
      return QV_X509_OK;
    case QV_X509_FIELD_NOT_BEFORE:
    case QV_X509_FIELD_NOT_AFTER:
      *field = timeField(*certificate, fieldId);
      return QV_X509_OK;
    case QV_X509_FIELD_SUBJECT:
      *field = &tbs.subject;
      return QV_X509_OK;
    case QV_X509_FIELD_SUBJECT_PUBLIC_KEY_INFO:
    case QV_X509_FIELD_PUBLIC_KEY_ALGORITHM:
      *field = &tbs.subjectPublicKeyInfo;
      return QV_X509_OK;
    case QV_X509_FIELD_SUBJECT_PUBLIC_KEY:
      *field = &tbs.subjectPublicKeyInfo.subjectPublicKey;
      return QV_X509_OK;
    case QV_X509_FIELD_SIGNATURE_VALUE:
      *field = &certificate->signature;
      return QV_X509_OK;
    case QV_X509_FIELD_ISSUER_UNIQUE_ID:
    case QV_X509_FIELD_SUBJECT_UNIQUE_ID:
      return QV_X509_OK;
    default:
      return QV_X509_UNKNOWN_FIELD;
  }
}

int32_t QVX509_GetFieldText(QVCertificate* const* cell, char* text, int32_t size, int32_t fieldId, int32_t flags) {
  if (text == nullptr || size < 0) return QV_X509_NULL_ARGUMENT;
  // Done before the cell is checked, so every later error leaves a terminated empty string,
  // provided size is at least 1.
  if (size > 0) text[0] = '\0';
  int32_t status;
  const Certificate_t* certificate = certificateOf(cell, &status);
  if (certificate == nullptr) return status;
  return fieldText(*certificate, text, size, fieldId, flags);
}

int32_t QVX509_GetFieldDer(QVCertificate* const* cell, QVBinary* der, int32_t fieldId) {
  if (der == nullptr) return QV_X509_NULL_ARGUMENT;
  QVBinary_Clear(der);
  int32_t status;
  const Certificate_t* certificate = certificateOf(cell, &status);
  if (certificate == nullptr) return status;
  status = fieldDer(*certificate, der, fieldId);
  // fieldDer may fail after storing something; clearing again ensures that an error comes with an
  // empty der.
  if (status != QV_X509_OK) QVBinary_Clear(der);
  return status;
}

// Each output is optional, and none is written when the algorithm is unsupported.
int32_t QVX509_ParseAlgorithm(int32_t* kind, int32_t* hash, QVBinary* parameters,
                              const AlgorithmIdentifier_t* algorithm) {
  if (algorithm == nullptr) return QV_X509_NULL_ARGUMENT;
  const QVOidId id = idOf(algorithm->algorithm);
  int32_t keyKind;
  switch (id) {
    case QV_OID_RSA_ENCRYPTION:
    case QV_OID_SHA1_WITH_RSA:
    case QV_OID_SHA256_WITH_RSA:
    case QV_OID_SHA512_WITH_RSA:
      keyKind = QV_CERT_KEY_RSA;
      break;
    case QV_OID_KCDSA:
      keyKind = QV_CERT_KEY_KCDSA;
      break;
    case QV_OID_KCDSA1:
      keyKind = QV_CERT_KEY_KCDSA1;
      break;
    default:
      return QV_X509_UNSUPPORTED_ALGORITHM;
  }
  if (kind != nullptr) *kind = keyKind;
  // An algorithm that names no hash leaves *hash as the caller set it, so it should be initialised
  // before the call.
  if (hash != nullptr && signatureHash(id) != 0) *hash = signatureHash(id);
  if (parameters != nullptr && algorithm->parameters != nullptr) {
    // Borrowed from the certificate, not copied: the caller must not clear it. When the algorithm
    // has no parameters, the output keeps its earlier value.
    parameters->data = algorithm->parameters->buf;
    parameters->length = algorithm->parameters->size;
  }
  return QV_X509_OK;
}

int32_t QVX509_GetSignatureAlgorithm(int32_t* kind, int32_t* hash, QVBinary* parameters,
                                     QVCertificate* const* cell) {
  int32_t status;
  const Certificate_t* certificate = certificateOf(cell, &status);
  if (certificate == nullptr) return status;
  return QVX509_ParseAlgorithm(kind, hash, parameters, &certificate->signatureAlgorithm);
}

int32_t QVX509_GetPublicKey(int32_t* kind, int32_t* keyLength, QVBinary* keyBits, QVBinary* parameters,
                            QVCertificate* const* cell) {
  if (kind == nullptr || cell == nullptr || *cell == nullptr) return QV_X509_NULL_ARGUMENT;
  const SubjectPublicKeyInfo_t& info = (*cell)->tbsCertificate.subjectPublicKeyInfo;
  const int32_t status = QVX509_ParseAlgorithm(kind, nullptr, parameters, &info.algorithm);
  if (status != QV_X509_OK) return status;
  // keyBits is a view of the certificate's own buffer, usable only while the certificate lives.
  // QVVID_EncodeEncryptedVid reads its RSA key through it.
  if (keyBits != nullptr) {
    keyBits->data = info.subjectPublicKey.buf;
    keyBits->length = info.subjectPublicKey.size;
  }
  // The key is parsed only when its length is wanted, so callers after the raw bits do not depend
  // on it being well formed.
  if (keyLength == nullptr) return QV_X509_OK;
  const int32_t keyKind = QVKey_KindOfCertKey(*kind);
  if (keyKind == QV_KEY_NONE) return QV_X509_OK;
  QVKey key{};
  int32_t result = QVKey_FromDer(info.subjectPublicKey.buf, info.subjectPublicKey.size, &key, keyKind);
  if (result == 0) result = QVKey_GetLength(&key, keyLength);
  // Runs after both success and failure, so a key that was only partly read is released as well.
  QVKey_Free(&key);
  return result;
}

int32_t QVX509_CheckValidity(QVCertificate* const* cell, int32_t flags) {
  return QVX509_CheckValidityAt(cell, flags, std::time(nullptr));
}

int32_t QVX509_CheckValidityAt(QVCertificate* const* cell, int32_t flags, int64_t now) {
  int32_t status;
  const Certificate_t* certificate = certificateOf(cell, &status);
  if (certificate == nullptr) return status;
  if (flags != 0) return QV_X509_NOT_SUPPORTED;
  struct tm broken;
  time_t notBefore = 0;
  time_t notAfter = 0;
  const Validity_t& validity = certificate->tbsCertificate.validity;
  if ((status = readTime(validity.notBefore, &broken, &notBefore)) != QV_X509_OK) return status;
  if ((status = readTime(validity.notAfter, &broken, &notAfter)) != QV_X509_OK) return status;
  // Both ends belong to the validity period: with notAfter at 1000 seconds, 1000 is still valid
  // and 1001 is not.
  return now < int64_t(notBefore) || int64_t(notAfter) < now ? QV_X509_NOT_VALID : QV_X509_OK;
}

// Compares stored bytes in stored order, with no case folding or string normalisation, so two
// spellings of one name differ.
int32_t QVX509_CompareName(const Name_t* a, const Name_t* b) {
  if (a == nullptr || b == nullptr || a->present != Name_PR_rdnSequence || b->present != Name_PR_rdnSequence) {
    return QV_X509_NULL_ARGUMENT;
  }
  const RDNSequence_t& first = a->choice.rdnSequence;
  const RDNSequence_t& second = b->choice.rdnSequence;
  // The walk follows a's RDNs, so a caller needing full equality has to compare the two counts as
  // well, as QVX509_CheckSelfIssued does.
  for (int i = 0; i < first.list.count; ++i) {
    if (i >= second.list.count) return QV_X509_RDN_SIZE_DIFFERS;
    const RelativeDistinguishedName_t& x = *first.list.array[i];
    const RelativeDistinguishedName_t& y = *second.list.array[i];
    if (x.list.count != y.list.count) return QV_X509_RDN_SIZE_DIFFERS;
    for (int j = 0; j < x.list.count; ++j) {
      const AttributeTypeAndValue_t& p = *x.list.array[j];
      const AttributeTypeAndValue_t& q = *y.list.array[j];
      const auto same = [](const uint8_t* s, int m, const uint8_t* t, int n) {
        // Two empty values are equal without calling memcmp, whose pointers must not be null even
        // for length 0.
        return m == n && (m == 0 || std::memcmp(s, t, size_t(m)) == 0);
      };
      if (!same(p.type.buf, p.type.size, q.type.buf, q.type.size) ||
          !same(p.value.buf, p.value.size, q.value.buf, q.value.size)) {
        return QV_X509_ATTRIBUTE_DIFFERS;
      }
    }
  }
  return QV_X509_OK;
}

int32_t QVX509_CheckSelfIssued(QVCertificate* const* cell, const QVBinary* der) {
  QVCertificate* decoded = nullptr;
  const Certificate_t* certificate;
  // A given der takes precedence, and cell is then not looked at.
  if (der != nullptr) {
    const int32_t status = QVX509_DecodeCertificate(&decoded, der);
    if (status != QV_X509_OK) return status;
    certificate = decoded;
  } else {
    int32_t status;
    certificate = certificateOf(cell, &status);
    if (certificate == nullptr) return status;
  }
  const Name_t& issuer = certificate->tbsCertificate.issuer;
  const Name_t& subject = certificate->tbsCertificate.subject;
  const bool same = issuer.present == Name_PR_rdnSequence && subject.present == Name_PR_rdnSequence &&
                    issuer.choice.rdnSequence.list.count == subject.choice.rdnSequence.list.count &&
                    QVX509_CompareName(&issuer, &subject) == QV_X509_OK;
  // The names point into decoded, so the result is settled before it is freed. A certificate from
  // the cell stays with the caller.
  if (decoded != nullptr) QVX509_FreeCertificate(&decoded);
  // 0 means self-issued and 1 means not. Only names were compared; the signature was not verified.
  return same ? 0 : 1;
}

// The subject key's algorithm chooses the scheme and key kind, while the certificate's signature
// algorithm supplies the hash.
int32_t QVX509_GetVerifyKey(QVKey* key, QVSignParams* params, QVCertificate* const* cell) {
  if (key == nullptr || params == nullptr) return QV_X509_NULL_ARGUMENT;
  int32_t status;
  const Certificate_t* certificate = certificateOf(cell, &status);
  if (certificate == nullptr) return status;
  const SubjectPublicKeyInfo_t& info = certificate->tbsCertificate.subjectPublicKeyInfo;
  const QVOidId keyAlgorithm = idOf(info.algorithm.algorithm);
  const QVOidId signatureAlgorithm = idOf(certificate->signatureAlgorithm.algorithm);
  if (!isRsaKeyAlgorithm(signatureAlgorithm) && signatureAlgorithm != QV_OID_KCDSA &&
      signatureAlgorithm != QV_OID_KCDSA1) {
    return QV_X509_UNSUPPORTED_ALGORITHM;
  }
  const int32_t hash = signatureHash(signatureAlgorithm);
  // Zeroing leaves the fields of the scheme not chosen null. The struct then refers to key by
  // pointer, so key has to outlive params.
  std::memset(params, 0, sizeof *params);
  params->key = key;
  int32_t keyKind;
  if (isRsaKeyAlgorithm(keyAlgorithm)) {
    params->scheme = QV_SIGN_RSA_PKCS1_V15;
    params->pkcs1Hash = hash;
    keyKind = QV_KEY_RSA_PUBLIC;
  } else if (keyAlgorithm == QV_OID_KCDSA || keyAlgorithm == QV_OID_KCDSA1) {
    params->scheme = QV_SIGN_KCDSA;
    if (info.algorithm.parameters != nullptr) {
      // Shared with the certificate, which must therefore stay alive as long as params is used.
      params->kcdsaParams = info.algorithm.parameters->buf;
      params->kcdsaParamsLength = info.algorithm.parameters->size;
    }
    // A KCDSA signature identifier gives hash 0, so the size of q decides: a 256-bit q selects
    // SHA-256 and a 160-bit one HAS-160.
    params->kcdsaHash = hash != 0 ? hash : kcdsaHashOfParameters(params->kcdsaParams, params->kcdsaParamsLength);
    keyKind = QV_KEY_KCDSA_PUBLIC;
  } else {
    return QV_X509_UNSUPPORTED_ALGORITHM;
  }
  return QVKey_FromDer(info.subjectPublicKey.buf, info.subjectPublicKey.size, key, keyKind);
}

}  // extern "C"
