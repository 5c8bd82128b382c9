// The toolkit's layer over the asn1c types: DER encoding into a QVBinary,
// BER decoding, cloning and freeing by type descriptor, byte strings in and
// out of the ASN.1 string types, named-bit BIT STRINGs, attributes,
// algorithm identifiers and object identifiers (through the OID table,
// service/asn1/oid_table.h).
//
// Ownership: a structure that a call allocates belongs to the caller, who
// releases it with QVAsn_FreeStruct (or its contents with
// QVAsn_FreeContents). "Ref" calls share bytes instead of copying them.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "ANY.h"
#include "AlgorithmIdentifier.h"
#include "Attribute.h"
#include "BIT_STRING.h"
#include "GeneralName.h"
#include "OBJECT_IDENTIFIER.h"
#include "OCTET_STRING.h"
#include "base/binary.h"
#include "service/asn1/oid_table.h"

#ifdef __cplusplus
extern "C" {
#endif

enum QVAsnStatus {
  QV_ASN_OK = 0,
  QV_ASN_NULL_ARGUMENT = 1,   // also a negative size or id, a too-small text buffer
  QV_ASN_NO_MEMORY = 3,
  QV_ASN_CODER = 4,           // the encoder or decoder failed, or an OID cannot be read
  QV_ASN_UNKNOWN_OID = 101,   // not in the OID table
  QV_ASN_ANY_MEMORY = 10000,  // an ANY value (algorithm parameters) cannot be allocated
  QV_ASN_BAG_UNKNOWN_TYPE = 10001,
  QV_ASN_BAG_NOT_BAG_ATTRIBUTE = 10002,
};

// The codec stack limit of every decode.
enum { QV_ASN_DECODE_STACK_LIMIT = 30000 };

// The parameters argument of QVAsn_SetAlgorithmId that asks for DER NULL
// parameters (05 00).
#define QV_ASN_PARAMETERS_NULL ((QVBinary*)(uintptr_t)0x1513)

// out is emptied first, then receives the DER encoding.
int32_t QVAsn_EncodeDer(const void* structure, asn_TYPE_descriptor_t* type, QVBinary* out);
// An encoder output callback (asn1c's contract: negative is failure):
// appends count bytes to the QVBinary `binary`; 0, or -1 when binary is
// null, bytes is null for a count above 0, or memory runs out.
int QVAsn_AppendToBinary(const void* bytes, size_t count, void* binary);
// Decodes into *cell (allocated when null). On failure a structure that the
// call allocated is released and *cell is left as it was.
int32_t QVAsn_DecodeBer(const QVBinary* in, asn_TYPE_descriptor_t* type, void** cell);
// DER-encodes source and decodes the bytes into *destination.
int32_t QVAsn_Clone(void** destination, const void* source, asn_TYPE_descriptor_t* type);
int32_t QVAsn_FreeContents(asn_TYPE_descriptor_t* type, void* structure);
int32_t QVAsn_FreeStruct(asn_TYPE_descriptor_t* type, void* structure);

// {pointer, length} only: the bytes stay where they are.
int32_t QVAsn_BinaryToOctetRef(OCTET_STRING_t* octets, const QVBinary* binary);
int32_t QVAsn_CopyRef(QVBinary* destination, const OCTET_STRING_t* source);

// The octet string's old contents are released and replaced by a copy.
int32_t QVAsn_CopyToOctetString(const QVBinary* binary, OCTET_STRING_t* octets);
int32_t QVAsn_SetOctetString(OCTET_STRING_t* octets, const QVBinary* binary);
int32_t QVAsn_SetOctetStringBytes(const uint8_t* bytes, OCTET_STRING_t* octets, int32_t count);
int32_t QVAsn_OctetStringToBinary(const OCTET_STRING_t* octets, QVBinary* binary);
int32_t QVAsn_DecodeOctetString(const QVBinary* encoding, QVBinary* binary);
int32_t QVAsn_SetBitString(BIT_STRING_t* bits, const QVBinary* binary);
// Any OCTET STRING-based character string (IA5String_t, UTF8String_t, ...).
int32_t QVAsn_SetString(OCTET_STRING_t* string, const QVBinary* binary);
// Bit n of the string (from the first bit of the first byte) is bit n of
// mask; the last set bit ends the string. 3 when memory runs out.
int32_t QVAsn_SetBitStringFromInteger(BIT_STRING_t* bits, uint32_t mask);
// value must be non-null and is not read.
int32_t QVAsn_SetAnyNull(ANY_t* any, const void* value);
// Appends to any SET OF or SEQUENCE OF; the collection owns the element.
int32_t QVAsn_SetAdd(void* collection, void* element);

// *id receives the OID's QVOidId; an OID that is not in the table returns
// 101 and leaves *id untouched (101 in *id is always SHA-1).
int32_t QVAsn_GetOidId(QVOidId* id, const OBJECT_IDENTIFIER_t* oid);
int32_t QVAsn_SetOidById(QVOidId id, OBJECT_IDENTIFIER_t* oid);
// The arcs as unsigned decimal numbers joined by ".". The text, with its
// terminating zero, is never written past size bytes: 1 when it does not
// fit, 4 when an arc does not fit in 32 bits or the OID is malformed; text
// is then empty (when size > 0).
int32_t QVAsn_OidToText(const OBJECT_IDENTIFIER_t* oid, char* text, int32_t size);

// Sets the type from id and adds one value holding a copy of value's bytes
// (a DER encoding).
int32_t QVAsn_SetAttribute(Attribute_t* attribute, QVOidId id, const QVBinary* value);
// The values of a PKCS#12 bag attribute (localKeyID, friendlyName): *id
// receives the attribute's QVOidId; each value's string contents (the
// localKeyID's octets, the friendlyName's BMPString code units) are
// appended to list, an empty byte string for a value of another form.
int32_t QVAsn_GetBagAttributeValues(const Attribute_t* attribute, QVBinaryList* list, QVOidId* id);
int32_t QVAsn_SetRfc822Name(const char* text, GeneralName_t* name);
// parameters: null or empty for none, QV_ASN_PARAMETERS_NULL for DER NULL,
// else a DER encoding whose bytes the identifier takes over (the byte
// string is left empty).
int32_t QVAsn_SetAlgorithmId(AlgorithmIdentifier_t* algorithm, QVBinary* parameters, QVOidId id);

#ifdef __cplusplus
}
#endif
