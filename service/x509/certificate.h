// The X.509 certificate API: decode a certificate into the caller's cell,
// hand out its fields as text or DER, read its public key and algorithms,
// check its validity period, tell whether it is self-issued, and prepare a
// verification key from it.
//
// A cell (QVCertificate*) belongs to the caller, who starts with a null one;
// QVX509_FreeCertificate empties it again. Calls on a cell answer -1 for a
// null cell and -2 for an empty one (QVX509_GetPublicKey: 1 for both).
// Outputs that share bytes ({pointer, length} in a QVBinary that must not be
// cleared or freed) point into the certificate and live as long as it does.
#pragma once
#include <stdint.h>

#include "Certificate.h"
#include "Name.h"
#include "base/binary.h"
#include "crypto/key/sign.h"

extern "C" {

typedef Certificate_t QVCertificate;

enum QVX509Status : int32_t {
  QV_X509_OK = 0,
  QV_X509_NULL_ARGUMENT = 1,
  QV_X509_UNSUPPORTED_ALGORITHM = 3,
  QV_X509_CODER = 4,
  QV_X509_NOT_SUPPORTED = 9,   // a field or option without this form
  QV_X509_UNKNOWN_FIELD = 10,
  QV_X509_BAD_TIME = 10003,    // absent or unreadable
  QV_X509_TIME_KIND = 10004,   // neither UTCTime nor GeneralizedTime
  QV_X509_RDN_SIZE_DIFFERS = 10100,
  QV_X509_ATTRIBUTE_DIFFERS = 10103,
  QV_X509_NULL_CELL = -1,
  QV_X509_EMPTY_CELL = -2,
  QV_X509_NOT_VALID = -1,      // QVX509_CheckValidity: outside the period
  QV_X509_HEX_TOO_LONG = -1,   // a hex text that does not fit
};

// Field ids; 13..26 are the extensions (QVX509ExtensionField in field_text.h).
enum QVCertField : int32_t {
  QV_X509_FIELD_VERSION = 1,
  QV_X509_FIELD_SERIAL_NUMBER = 2,
  QV_X509_FIELD_SIGNATURE = 3,  // the algorithm inside the signed part
  QV_X509_FIELD_ISSUER = 4,
  QV_X509_FIELD_NOT_BEFORE = 5,
  QV_X509_FIELD_NOT_AFTER = 6,
  QV_X509_FIELD_SUBJECT = 7,
  QV_X509_FIELD_SUBJECT_PUBLIC_KEY_INFO = 8,
  QV_X509_FIELD_PUBLIC_KEY_ALGORITHM = 9,
  QV_X509_FIELD_SUBJECT_PUBLIC_KEY = 10,
  QV_X509_FIELD_ISSUER_UNIQUE_ID = 11,
  QV_X509_FIELD_SUBJECT_UNIQUE_ID = 12,
  QV_X509_FIELD_FIRST_EXTENSION = 13,
  QV_X509_FIELD_LAST_EXTENSION = 26,
  QV_X509_FIELD_SIGNATURE_ALGORITHM = 27,
  QV_X509_FIELD_SIGNATURE_VALUE = 28,
};

// Hash ids reported for an algorithm (QVHashAlg).
enum QVX509Hash : int32_t {
  QV_X509_HASH_SHA1 = 3,
  QV_X509_HASH_SHA256 = 5,
  QV_X509_HASH_SHA512 = 7,
};

// 1 for a null cell or DER, 4 when the DER does not decode (the cell is
// then untouched); else the cell holds the certificate (a certificate it
// held before is released) and 0.
int32_t QVX509_DecodeCertificate(QVCertificate** cell, const QVBinary* der);
// der is emptied first, then receives the certificate's DER.
int32_t QVX509_EncodeCertificate(QVBinary* der, QVCertificate* const* cell);
// Releases the certificate and nulls the cell.
int32_t QVX509_FreeCertificate(QVCertificate** cell);
// The same for a cell allocated with QVMem_Malloc or QVMem_Calloc, which is
// released too (also when empty, with -2).
int32_t QVX509_DeleteCertificate(QVCertificate** cell);

// The address of the field's ASN.1 value inside the certificate: 1 INTEGER
// (null for a version-1 certificate, whose version is not stored), 2
// INTEGER, 3, 9 and 27 AlgorithmIdentifier_t (9 is the
// SubjectPublicKeyInfo_t, which begins with it, as is 8), 4 and 7 Name_t, 5
// and 6 Time_t, 10 and 28 BIT_STRING_t. 11 and 12 answer 0 and leave *field
// alone; every other id 10.
int32_t QVX509_GetField(const void** field, QVCertificate* const* cell, int32_t fieldId);

// The field as text in text[0..size), always terminated (empty on any
// failure): 1 the version number as stored (2 for version 3); 2, 10 and 28
// upper-case hex of the serial number's, the public key's or the
// signature's bytes (-1 when it does not fit); 3, 9 and 27 the algorithm's
// name; 4 and 7 the name (attribute names in lower case when flags is 1);
// 5 and 6 the time as YYYYMMDDhhmmss (UTC); 11 and 12 empty; 13..26 the
// extension's text with flags (field_text.h). A text other than hex that
// does not fit is -22222. 8 has no text (9); ids outside 1..28 are 10.
int32_t QVX509_GetFieldText(QVCertificate* const* cell, char* text, int32_t size, int32_t fieldId, int32_t flags);

// der is emptied first, then receives the field's DER: 1 and 2 INTEGER
// (version 1 as the INTEGER 0), 3, 9 and 27 AlgorithmIdentifier, 4 and 7
// Name, 5 and 6 Time, 8 SubjectPublicKeyInfo, 10 and 28 BIT STRING; 11 and
// 12 give 9; 13..26 a copy of the extension's extnValue contents, or
// QVX509_FindExtension's code when there is none; other ids 10.
int32_t QVX509_GetFieldDer(QVCertificate* const* cell, QVBinary* der, int32_t fieldId);

// By the algorithm's OID: rsaEncryption kind 1; sha1/sha256/sha512WithRSA
// kind 1 with hash 3/5/7; the KCDSA key algorithms (QVOidId 49 and 67) kind
// 4 and 5 (QVCertKeyKind); every other OID 3. Each output may be null and is
// written only for the algorithms that have it; parameters receives the
// shared {pointer, length} of the parameters' encoding when there are any.
int32_t QVX509_ParseAlgorithm(int32_t* kind, int32_t* hash, QVBinary* parameters,
                              const AlgorithmIdentifier_t* algorithm);
// QVX509_ParseAlgorithm on the certificate's signatureAlgorithm.
int32_t QVX509_GetSignatureAlgorithm(int32_t* kind, int32_t* hash, QVBinary* parameters,
                                     QVCertificate* const* cell);
// 1 for a null kind or a null or empty cell. The public-key algorithm's kind
// and parameters (QVX509_ParseAlgorithm, whose code a failure returns);
// keyBits receives the shared subjectPublicKey bytes. With a keyLength, an
// RSA or KCDSA key is loaded into a temporary QVKey and its length in
// bytes written (QVKey_GetLength's result is returned, a load failure's
// code before it); for another kind the length is left alone.
int32_t QVX509_GetPublicKey(int32_t* kind, int32_t* keyLength, QVBinary* keyBits, QVBinary* parameters,
                            QVCertificate* const* cell);

// 0 when notBefore <= now <= notAfter, -1 otherwise; 9 for flags other than
// 0; 10003 for a time that is absent or cannot be read, 10004 for a time of
// another kind.
int32_t QVX509_CheckValidity(QVCertificate* const* cell, int32_t flags);
// The certificate decoded from der when der is not null (4 when it does not
// decode), else the cell's: 0 when issuer and subject are both
// distinguished-name sequences of as many relative distinguished names and
// QVX509_CompareName finds them equal, else 1.
int32_t QVX509_CheckSelfIssued(QVCertificate* const* cell, const QVBinary* der);
// Byte by byte, relative distinguished name by relative distinguished name
// of a: 10100 when the numbers of attributes differ (or b has fewer
// relative distinguished names), 10103 when an attribute's type or value
// encoding differs, else 0. 1 for a null name or one without a sequence.
int32_t QVX509_CompareName(const Name_t* a, const Name_t* b);

// Fills the signature parameters (zeroed first) and loads the public key
// into key: RSA keys (public-key algorithm rsaEncryption or an RSA
// signature OID) give PKCS#1 v1.5 with the hash of the certificate's own
// signatureAlgorithm; KCDSA keys give scheme 4 with the domain parameters of
// the SubjectPublicKeyInfo (shared with the certificate) and the hash of the
// signatureAlgorithm, or, when that names none, the one that goes with |q|
// (160 bits HAS-160, 224 SHA-224, 256 SHA-256). 3 for another algorithm;
// else QVKey_FromDer's result. 1 for null outputs.
int32_t QVX509_GetVerifyKey(QVKey* key, QVSignParams* params, QVCertificate* const* cell);

}
