// Certificate field text: distinguished names, algorithm names and the
// extensions a certificate carries, printed into the caller's buffer.
//
// Every text goes into text[0..size): it is always terminated and never
// written past size bytes. A text that does not fit (with its terminating
// zero) is refused with QV_X509_TEXT_TOO_LONG and left empty, never cut, so
// a caller never takes part of a name or of a key usage for the whole.
#pragma once
#include <stdint.h>

#include "AlgorithmIdentifier.h"
#include "Extension.h"
#include "Extensions.h"
#include "Name.h"

#ifdef __cplusplus
extern "C" {
#endif

enum QVX509TextStatus {
  QV_X509_TEXT_OK = 0,
  QV_X509_TEXT_NULL_ARGUMENT = 1,  // a null pointer, or a negative size
  QV_X509_TEXT_NO_MEMORY = 3,
  QV_X509_TEXT_CODER = 4,          // a structure does not decode; also "not found" after an extension of a printed kind
  QV_X509_TEXT_NOT_FOUND = 9,      // no such extension (none at all, or the last one was of another kind); field 21
  QV_X509_TEXT_UNKNOWN_OID = 101,  // a name's attribute type is not in the OID table
  QV_X509_TEXT_NO_SHORT_NAME = -1, // a Name without a sequence, or an attribute type without a short name
  QV_X509_TEXT_UNKNOWN_ALGORITHM = -1,
  QV_X509_TEXT_OTHER_ALGORITHM = -123123,
  QV_X509_TEXT_TOO_LONG = -22222,  // the text does not fit in size bytes; the text is empty
  QV_X509_TEXT_BAD_ACCESS_METHOD = -11,
  QV_X509_TEXT_BAD_DISPLAY_TEXT = -1111,
  QV_X509_TEXT_BAD_QUALIFIER = -1222,
  QV_X509_TEXT_BAD_POINT_NAME = -2222222,
};

// The certificate field ids of the extensions (QVCertField 13..26).
enum QVX509ExtensionField {
  QV_X509_FIELD_AUTHORITY_KEY_ID = 13,
  QV_X509_FIELD_BASIC_CONSTRAINTS = 14,
  QV_X509_FIELD_SUBJECT_KEY_ID = 15,
  QV_X509_FIELD_CERTIFICATE_POLICIES = 16,
  QV_X509_FIELD_NAME_CONSTRAINTS = 17,
  QV_X509_FIELD_SUBJECT_ALT_NAME = 18,
  QV_X509_FIELD_CRL_DISTRIBUTION_POINTS = 19,
  QV_X509_FIELD_AUTHORITY_INFO_ACCESS = 20,
  QV_X509_FIELD_SUBJECT_INFO_ACCESS = 21,
  QV_X509_FIELD_KEY_USAGE = 22,
  QV_X509_FIELD_POLICY_MAPPINGS = 23,
  QV_X509_FIELD_POLICY_CONSTRAINTS = 24,
  QV_X509_FIELD_EXT_KEY_USAGE = 25,
  QV_X509_FIELD_ISSUING_DISTRIBUTION_POINT = 26,
};

// Flags of the certificate policies text; 0 means all three.
enum QVX509PolicyFlags {
  QV_X509_POLICY_OID = 1,
  QV_X509_POLICY_CPS = 2,
  QV_X509_POLICY_NOTICE = 4,
};

// "CN=Hong, O=Corp, C=KR": the relative distinguished names from the last
// to the first, the attributes of one joined with nothing, each as its
// short name (lower case when lower is 1, else upper case), "=" and the
// value's bytes as they are.
int32_t QVX509_NameToString(char* text, const Name_t* name, int32_t size, int32_t lower);

// The first extension of the kind that has this field id. When there is
// none, 9 when there are no extensions (a version-1 certificate) or the
// last one examined was of a kind outside the table (also one whose OID the
// OID table does not know), 4 when it was of a kind in the table.
int32_t QVX509_FindExtension(int32_t fieldId, const Extension_t** extension, const Extensions_t* extensions);

// The text of the extension with this field id: 13, 15, 16 (flags, 0 for
// all), 18, 19, 20 and 22 have one; 14, 17 and 23-26 give an empty text and
// 0; 21 gives 9. The text is empty unless the result is 0, except where an
// access method (-11), a policy qualifier (-1222) or a distribution point
// name (-2222222) of another kind ends the text: what came before it stays
// (when it fit).
int32_t QVX509_ExtensionToString(const Extensions_t* extensions, int32_t fieldId, char* text, int32_t size,
                                 int32_t flags);

// "RSA Encryption", "SHA1 With RSA Encryption", "SHA256 With RSA
// Encryption"; -1 for an OID the table does not know, -123123 for another
// known one (empty text).
int32_t QVX509_AlgorithmToString(const AlgorithmIdentifier_t* algorithm, char* text, int32_t size);

#ifdef __cplusplus
}
#endif
