/*
 * Moves data between QVBinary buffers and the structures of asn1c, and turns those structures into
 * DER and back. Encoding feeds pieces through a callback into a QVBinary; decoding goes through
 * one helper that limits the stack and cleans up after a failure. Setters that copy bytes go
 * through replaceBytes, which allocates the new block before it gives up the old one. The two Ref
 * functions share the bytes instead of copying them, and QVAsn_SetAlgorithmId takes the caller's
 * buffer over.
 */
#include "service/asn1/asn1_glue.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "BMPString.h"
#include "NULL.h"
#include "ber_decoder.h"
#include "der_encoder.h"
#include "platform/secure.h"

namespace {

// Bytes that asn1c owns come from malloc and go back to free.
struct FreeDeleter {
  // The blocks come from calloc, so the delete[] that unique_ptr uses by default would not match.
  void operator()(void* block) const { std::free(block); }
};

// The contents of an ASN.1 string may be key material: wiped before release.
void wipeAndFree(uint8_t* buf, int size) {
  if (buf == nullptr) return;
  if (size > 0) plat::secureZero(buf, size_t(size));
  std::free(buf);
}

// *buf/*size become a copy of count bytes with a zero byte behind them; the
// old bytes are wiped and released. False when memory runs out (nothing
// changed then).
bool replaceBytes(uint8_t** buf, int* size, const uint8_t* bytes, int32_t count) {
  // The extra byte is the closing zero, and it makes a count of 0 still yield a block: 3 bytes
  // take 4, none take 1.
  auto* block = static_cast<uint8_t*>(std::calloc(size_t(count) + 1, 1));
  if (block == nullptr) return false;
  if (count > 0) std::memcpy(block, bytes, size_t(count));
  // The old block goes last, after the copy, so bytes may point into it.
  wipeAndFree(*buf, *size);
  *buf = block;
  *size = count;
  return true;
}

void emptyBytes(uint8_t** buf, int* size) {
  wipeAndFree(*buf, *size);
  *buf = nullptr;
  *size = 0;
}

bool hasBytes(const QVBinary* b) { return b != nullptr && b->data != nullptr && b->length > 0; }

struct EncodeSink {
  QVBinary* out;
  // Tells a failed append from a structure the encoder rejects; both reach QVAsn_EncodeDer as the
  // same negative result.
  bool outOfMemory;
};

int appendToSink(const void* bytes, size_t count, void* key) {
  auto* sink = static_cast<EncodeSink*>(key);
  if (QVAsn_AppendToBinary(bytes, count, sink->out) == 0) return 0;
  sink->outOfMemory = true;
  return -1;
}

int32_t decode(asn_TYPE_descriptor_t* type, void** cell, const uint8_t* bytes, int32_t length) {
  asn_codec_ctx_t context{};
  // Bounds the decoder's recursion, so deeply nested input fails instead of using up the stack.
  context.max_stack_size = QV_ASN_DECODE_STACK_LIMIT;
  // Remembers whether the caller brought a structure. Only one that the decoder allocated is freed
  // after a failure; the caller's own stays, perhaps partly filled, for the caller to release.
  void* const before = *cell;
  asn_dec_rval_t result = ber_decode(&context, type, cell, bytes, size_t(length));
  if (result.code == RC_OK) return QV_ASN_OK;
  if (before == nullptr && *cell != nullptr) {
    // What the decoder allocated for a structure it could not finish.
    type->free_struct(type, *cell, 0);
    *cell = nullptr;
  }
  return QV_ASN_CODER;
}

// The string contents of one DER value of `type` (an OCTET STRING-based
// type); an empty byte string when it does not decode as one.
int32_t decodeStringContents(asn_TYPE_descriptor_t* type, const uint8_t* bytes, int32_t length, QVBinary* out,
                             bool* decoded) {
  auto* octets = static_cast<OCTET_STRING_t*>(std::calloc(1, sizeof(OCTET_STRING_t)));
  if (octets == nullptr) return QV_ASN_NO_MEMORY;
  // With a structure already in the cell, decode does not free it on failure, so octets is
  // released in one place below.
  void* cell = octets;
  *decoded = decode(type, &cell, bytes, length) == QV_ASN_OK;
  int32_t status = QV_ASN_OK;
  // The fields are overwritten without a release, so out should own nothing on entry.
  out->data = nullptr;
  out->length = 0;
  // An empty string that decodes well keeps decoded true and out empty, which is how callers tell
  // it from a bad value.
  if (*decoded && octets->buf != nullptr && octets->size > 0 &&
      QVBinary_Set(out, octets->buf, octets->size) != QV_BIN_OK) {
    status = QV_ASN_NO_MEMORY;
  }
  // The bytes are wiped here, because free_struct only frees them. The null pointer then keeps it
  // from freeing the block a second time.
  wipeAndFree(octets->buf, octets->size);
  octets->buf = nullptr;
  octets->size = 0;
  type->free_struct(type, octets, 0);
  return status;
}

}  // namespace

extern "C" {

int QVAsn_AppendToBinary(const void* bytes, size_t count, void* binary) {
  if (binary == nullptr || (bytes == nullptr && count != 0) || count > size_t(INT32_MAX)) return -1;
  // The encoder hands over empty pieces too (the value of an empty string).
  if (count == 0) return 0;
  return QVBinary_Append(static_cast<QVBinary*>(binary), static_cast<const uint8_t*>(bytes), int32_t(count)) ==
                 QV_BIN_OK
             ? 0
             : -1;
}

int32_t QVAsn_EncodeDer(const void* structure, asn_TYPE_descriptor_t* type, QVBinary* out) {
  if (structure == nullptr || type == nullptr || out == nullptr) return QV_ASN_NULL_ARGUMENT;
  QVBinary_Clear(out);
  EncodeSink sink{out, false};
  asn_enc_rval_t result = der_encode(type, const_cast<void*>(structure), appendToSink, &sink);
  if (result.encoded >= 0) return QV_ASN_OK;
  QVBinary_SecureClear(out);
  return sink.outOfMemory ? QV_ASN_NO_MEMORY : QV_ASN_CODER;
}

int32_t QVAsn_DecodeBer(const QVBinary* in, asn_TYPE_descriptor_t* type, void** cell) {
  if (in == nullptr || type == nullptr || cell == nullptr || in->length < 0) return QV_ASN_NULL_ARGUMENT;
  return decode(type, cell, in->data, in->data != nullptr ? in->length : 0);
}

// A deep copy by way of DER: the source is encoded and the result decoded into *destination. With
// *destination null the decoder allocates the structure. A source that does not encode cannot be
// cloned.
int32_t QVAsn_Clone(void** destination, const void* source, asn_TYPE_descriptor_t* type) {
  if (destination == nullptr || source == nullptr || type == nullptr) return QV_ASN_NULL_ARGUMENT;
  QVBinary der{};
  int32_t status = QVAsn_EncodeDer(source, type, &der);
  if (status == QV_ASN_OK) status = QVAsn_DecodeBer(&der, type, destination);
  QVBinary_SecureClear(&der);
  return status;
}

int32_t QVAsn_FreeContents(asn_TYPE_descriptor_t* type, void* structure) {
  if (type == nullptr || structure == nullptr) return QV_ASN_NULL_ARGUMENT;
  // The 1 keeps the structure's own block and frees only what it points to; QVAsn_FreeStruct
  // passes 0 and frees the block as well.
  type->free_struct(type, structure, 1);
  return QV_ASN_OK;
}

int32_t QVAsn_FreeStruct(asn_TYPE_descriptor_t* type, void* structure) {
  if (type == nullptr || structure == nullptr) return QV_ASN_NULL_ARGUMENT;
  type->free_struct(type, structure, 0);
  return QV_ASN_OK;
}

int32_t QVAsn_BinaryToOctetRef(OCTET_STRING_t* octets, const QVBinary* binary) {
  if (octets == nullptr || binary == nullptr) return QV_ASN_NULL_ARGUMENT;
  // No copy: both sides now point at the same bytes. Only one of them may free them, and the other
  // must not be used after that. Whatever octets held before is not released.
  octets->buf = binary->data;
  octets->size = binary->length;
  return QV_ASN_OK;
}

int32_t QVAsn_CopyRef(QVBinary* destination, const OCTET_STRING_t* source) {
  if (destination == nullptr || source == nullptr) return QV_ASN_NULL_ARGUMENT;
  destination->data = source->buf;
  destination->length = source->size;
  return QV_ASN_OK;
}

int32_t QVAsn_CopyToOctetString(const QVBinary* binary, OCTET_STRING_t* octets) {
  if (octets == nullptr) return QV_ASN_NULL_ARGUMENT;
  // Empty input clears the string and succeeds, where QVAsn_SetOctetString refuses it as a null
  // argument.
  if (!hasBytes(binary)) {
    emptyBytes(&octets->buf, &octets->size);
    return QV_ASN_OK;
  }
  return replaceBytes(&octets->buf, &octets->size, binary->data, binary->length) ? QV_ASN_OK : QV_ASN_NO_MEMORY;
}

int32_t QVAsn_SetOctetString(OCTET_STRING_t* octets, const QVBinary* binary) {
  if (octets == nullptr || !hasBytes(binary)) return QV_ASN_NULL_ARGUMENT;
  return replaceBytes(&octets->buf, &octets->size, binary->data, binary->length) ? QV_ASN_OK : QV_ASN_CODER;
}

int32_t QVAsn_SetOctetStringBytes(const uint8_t* bytes, OCTET_STRING_t* octets, int32_t count) {
  if (octets == nullptr || count < 0 || (bytes == nullptr && count > 0)) return QV_ASN_NULL_ARGUMENT;
  return replaceBytes(&octets->buf, &octets->size, bytes, count) ? QV_ASN_OK : QV_ASN_CODER;
}

int32_t QVAsn_OctetStringToBinary(const OCTET_STRING_t* octets, QVBinary* binary) {
  if (octets == nullptr || binary == nullptr || octets->size < 0) return QV_ASN_NULL_ARGUMENT;
  if (octets->buf == nullptr || octets->size == 0) {
    binary->data = nullptr;
    binary->length = 0;
    return QV_ASN_OK;
  }
  return QVBinary_Set(binary, octets->buf, octets->size) == QV_BIN_OK ? QV_ASN_OK : QV_ASN_NO_MEMORY;
}

int32_t QVAsn_DecodeOctetString(const QVBinary* encoding, QVBinary* binary) {
  if (encoding == nullptr || binary == nullptr || encoding->length < 0) return QV_ASN_NULL_ARGUMENT;
  bool decoded = false;
  int32_t status = decodeStringContents(&asn_DEF_OCTET_STRING, encoding->data,
                                        encoding->data != nullptr ? encoding->length : 0, binary, &decoded);
  if (status != QV_ASN_OK) return status;
  return decoded ? QV_ASN_OK : QV_ASN_CODER;
}

int32_t QVAsn_SetBitString(BIT_STRING_t* bits, const QVBinary* binary) {
  if (bits == nullptr) return QV_ASN_NULL_ARGUMENT;
  bits->bits_unused = 0;
  if (!hasBytes(binary)) {
    emptyBytes(&bits->buf, &bits->size);
    return QV_ASN_OK;
  }
  return replaceBytes(&bits->buf, &bits->size, binary->data, binary->length) ? QV_ASN_OK : QV_ASN_NO_MEMORY;
}

int32_t QVAsn_SetString(OCTET_STRING_t* string, const QVBinary* binary) {
  // The same bytes as an octet string, with the zero byte behind them.
  return QVAsn_CopyToOctetString(binary, string);
}

// The highest set bit of the mask ends the string. Mask 0x100 has 9 significant bits, so it takes
// 2 bytes and leaves 7 bits unused; mask 0x80 has 8, takes 1 byte and leaves none. Mask 0 gives an
// empty string.
int32_t QVAsn_SetBitStringFromInteger(BIT_STRING_t* bits, uint32_t mask) {
  if (bits == nullptr) return QV_ASN_NULL_ARGUMENT;
  int significant = 0;
  for (uint32_t rest = mask; rest != 0; rest >>= 1) ++significant;
  const int32_t count = (significant + 7) / 8;
  // The mask's bytes, highest first, read backwards bit by bit: the lowest
  // byte comes first and bit 0 of the mask becomes the string's first bit.
  uint8_t bigEndian[4];
  for (int32_t i = 0; i < count; ++i) bigEndian[i] = uint8_t(mask >> (8 * (count - 1 - i)));
  QVBinary integer{bigEndian, count};
  QVBinary named{};
  if (count > 0 && QVBinary_Reverse(&named, &integer) != 0) return QV_ASN_NO_MEMORY;
  int32_t status = QVAsn_SetBitString(bits, &named);
  QVBinary_Clear(&named);
  if (status != QV_ASN_OK) return status;
  // Set last, since QVAsn_SetBitString has just reset it to 0. The outer % 8 turns 8 into 0 when
  // the bits fill their bytes.
  bits->bits_unused = (8 - significant % 8) % 8;
  return QV_ASN_OK;
}

int32_t QVAsn_SetAnyNull(ANY_t* any, const void* value) {
  if (any == nullptr || value == nullptr) return QV_ASN_NULL_ARGUMENT;
  // value is only tested for null and its contents are ignored; the ANY receives the encoding of a
  // NULL.
  NULL_t null = 0;
  return ANY_fromType(any, &asn_DEF_NULL, &null) == 0 ? QV_ASN_OK : QV_ASN_CODER;
}

int32_t QVAsn_SetAdd(void* collection, void* element) {
  if (collection == nullptr || element == nullptr) return QV_ASN_NULL_ARGUMENT;
  // On success the collection holds the pointer itself, not a copy, so the element must then be
  // released through it.
  return asn_set_add(collection, element) == 0 ? QV_ASN_OK : QV_ASN_CODER;
}

int32_t QVAsn_GetOidId(QVOidId* id, const OBJECT_IDENTIFIER_t* oid) {
  if (id == nullptr || oid == nullptr) return QV_ASN_NULL_ARGUMENT;
  QVBinary octets{oid->buf, oid->size};
  QVOidId found = QVOid_FindId(&octets);
  if (found == QV_OID_NONE) return QV_ASN_UNKNOWN_OID;
  *id = found;
  return QV_ASN_OK;
}

int32_t QVAsn_SetOidById(QVOidId id, OBJECT_IDENTIFIER_t* oid) {
  if (oid == nullptr || id < 0) return QV_ASN_NULL_ARGUMENT;
  std::unique_ptr<QVBinary, decltype(&QVBinary_Free)> octets(QVOid_GetDer(id), QVBinary_Free);
  // A null result has two causes. An id with a text is known, so memory ran out; one without is
  // unknown.
  if (octets == nullptr) return QVOid_GetText(id) != nullptr ? QV_ASN_NO_MEMORY : QV_ASN_UNKNOWN_OID;
  return replaceBytes(&oid->buf, &oid->size, octets->data, octets->length) ? QV_ASN_OK : QV_ASN_NO_MEMORY;
}

int32_t QVAsn_OidToText(const OBJECT_IDENTIFIER_t* oid, char* text, int32_t size) {
  if (oid == nullptr || text == nullptr || size < 0) return QV_ASN_NULL_ARGUMENT;
  if (size > 0) text[0] = '\0';
  // A last byte with the continuation bit is an arc cut short.
  if (oid->buf == nullptr || oid->size <= 0 || (oid->buf[oid->size - 1] & 0x80) != 0) return QV_ASN_CODER;

  constexpr unsigned kLocalArcs = 10;
  uint32_t local[kLocalArcs];
  uint32_t* arcs = local;
  std::unique_ptr<uint32_t[], FreeDeleter> heap;
  // The call returns the full number of arcs even when they do not all fit. For 12 arcs it fills
  // the 10 local slots and returns 12, and the second call fetches them all into a heap block.
  int count = OBJECT_IDENTIFIER_get_arcs(oid, local, sizeof local[0], kLocalArcs);
  if (count > int(kLocalArcs)) {
    heap.reset(static_cast<uint32_t*>(std::calloc(size_t(count), sizeof(uint32_t))));
    if (heap == nullptr) return QV_ASN_NO_MEMORY;
    arcs = heap.get();
    count = OBJECT_IDENTIFIER_get_arcs(oid, arcs, sizeof arcs[0], unsigned(count));
  }
  // -1: an arc wider than 32 bits (ERANGE) or a malformed encoding.
  if (count < 2) return QV_ASN_CODER;

  int32_t used = 0;
  for (int i = 0; i < count; ++i) {
    int written = std::snprintf(text + used, size_t(size - used), i == 0 ? "%u" : ".%u", unsigned(arcs[i]));
    // snprintf returns the length it needed, so this catches a cut. With size 6, "1.2.840" stops
    // at ".840": 4 characters do not fit the 3 left, the text is emptied and the call fails.
    if (written < 0 || written >= size - used) {
      if (size > 0) text[0] = '\0';
      return QV_ASN_NULL_ARGUMENT;
    }
    used += written;
  }
  return QV_ASN_OK;
}

int32_t QVAsn_SetAttribute(Attribute_t* attribute, QVOidId id, const QVBinary* value) {
  if (attribute == nullptr || value == nullptr || value->length < 0) return QV_ASN_NULL_ARGUMENT;
  int32_t status = QVAsn_SetOidById(id, &attribute->type);
  if (status != QV_ASN_OK) return status;
  auto* any = static_cast<AttributeValue_t*>(std::calloc(1, sizeof(AttributeValue_t)));
  if (any == nullptr) return QV_ASN_NO_MEMORY;
  // The bytes are stored as they come, so value must already be an encoded ASN.1 value. On failure
  // any has no buffer yet, so freeing the block is enough.
  if (!replaceBytes(&any->buf, &any->size, value->data, value->data != nullptr ? value->length : 0)) {
    std::free(any);
    return QV_ASN_NO_MEMORY;
  }
  if (ASN_SET_ADD(&attribute->values.list, any) != 0) {
    ASN_STRUCT_FREE(asn_DEF_ANY, any);
    return QV_ASN_NO_MEMORY;
  }
  return QV_ASN_OK;
}

int32_t QVAsn_GetBagAttributeValues(const Attribute_t* attribute, QVBinaryList* list, QVOidId* id) {
  if (attribute == nullptr || list == nullptr || id == nullptr) return QV_ASN_NULL_ARGUMENT;
  QVOidId type = QV_OID_NONE;
  if (QVAsn_GetOidId(&type, &attribute->type) != QV_ASN_OK) return QV_ASN_BAG_UNKNOWN_TYPE;
  *id = type;
  for (int i = 0; i < attribute->values.list.count; ++i) {
    // localKeyID is an OCTET STRING, friendlyName a BMPString.
    asn_TYPE_descriptor_t* valueType = type == QV_OID_LOCAL_KEY_ID    ? &asn_DEF_OCTET_STRING
                                       : type == QV_OID_FRIENDLY_NAME ? &asn_DEF_BMPString
                                                                      : nullptr;
    if (valueType == nullptr) return QV_ASN_BAG_NOT_BAG_ATTRIBUTE;
    const AttributeValue_t* value = attribute->values.list.array[i];
    QVBinary contents{};
    bool decoded = false;
    // A null value or one that does not decode still adds an empty entry, so the list stays in
    // step with the attribute's values. Entries added before an error remain in the list.
    int32_t status = value == nullptr ? QV_ASN_OK
                                      : decodeStringContents(valueType, value->buf, value->size, &contents, &decoded);
    if (status == QV_ASN_OK && QVBinaryList_Add(list, &contents) != QV_BIN_OK) status = QV_ASN_NO_MEMORY;
    QVBinary_SecureClear(&contents);
    if (status != QV_ASN_OK) return status;
  }
  return QV_ASN_OK;
}

int32_t QVAsn_SetRfc822Name(const char* text, GeneralName_t* name) {
  if (text == nullptr || name == nullptr) return QV_ASN_NULL_ARGUMENT;
  // The name's previous alternative is released first.
  ASN_STRUCT_FREE_CONTENTS_ONLY(asn_DEF_GeneralName, name);
  // Freeing the contents may leave old pointers in the union. Without the zeroing, replaceBytes
  // would take them for a buffer and free it again.
  std::memset(name, 0, sizeof *name);
  name->present = GeneralName_PR_rfc822Name;
  size_t length = std::strlen(text);
  if (length > size_t(INT32_MAX) - 1 ||
      !replaceBytes(&name->choice.rfc822Name.buf, &name->choice.rfc822Name.size,
                    reinterpret_cast<const uint8_t*>(text), int32_t(length))) {
    name->present = GeneralName_PR_NOTHING;
    return QV_ASN_CODER;
  }
  return QV_ASN_OK;
}

int32_t QVAsn_SetAlgorithmId(AlgorithmIdentifier_t* algorithm, QVBinary* parameters, QVOidId id) {
  if (algorithm == nullptr) return QV_ASN_NULL_ARGUMENT;
  int32_t status = QVAsn_SetOidById(id, &algorithm->algorithm);
  if (status != QV_ASN_OK) return status;
  if (algorithm->parameters != nullptr) {
    ASN_STRUCT_FREE(asn_DEF_ANY, algorithm->parameters);
    algorithm->parameters = nullptr;
  }
  // Three cases: null or empty parameters leave the field absent, the marker
  // QV_ASN_PARAMETERS_NULL stores an encoded NULL, and real bytes are moved in. The marker is
  // compared by address before hasBytes looks inside.
  if (parameters == nullptr || (parameters != QV_ASN_PARAMETERS_NULL && !hasBytes(parameters))) return QV_ASN_OK;

  auto* any = static_cast<ANY_t*>(std::calloc(1, sizeof(ANY_t)));
  if (any == nullptr) return QV_ASN_ANY_MEMORY;
  if (parameters == QV_ASN_PARAMETERS_NULL) {
    static const uint8_t kDerNull[] = {0x05, 0x00};
    if (!replaceBytes(&any->buf, &any->size, kDerNull, sizeof kDerNull)) {
      std::free(any);
      return QV_ASN_ANY_MEMORY;
    }
  } else {
    // The buffer changes owner without a copy. Emptying parameters keeps its old owner from
    // freeing it too, and the caller finds it empty afterwards.
    any->buf = parameters->data;
    any->size = parameters->length;
    parameters->data = nullptr;
    parameters->length = 0;
  }
  algorithm->parameters = any;
  return QV_ASN_OK;
}

}  // extern "C"
