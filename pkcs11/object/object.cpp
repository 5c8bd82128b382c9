#include "object.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "log/log_facade.h"
#include "token/ck_error.h"

namespace qeln::object {

namespace {

// Stored length of a CK_ULONG in the image, whatever sizeof(CK_ULONG) is in the process.
constexpr size_t kULongSnapshotLength = 4;
constexpr int32_t kUnavailableLength = -1;

uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
void put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
CK_ULONG readULong(const uint8_t* p, size_t length) {
  CK_ULONG v = 0;
  for (size_t i = length; i-- > 0;) v = v << 8 | p[i];
  return v;
}
// A CK_ULONG value in the snapshot's 32 bits: CK_UNAVAILABLE_INFORMATION
// (the key-generation mechanism of a key that was not made on the token) is
// all bits set in both widths.
constexpr uint32_t kUnavailableValue32 = 0xFFFFFFFFu;
bool fits32(CK_ULONG v) { return v <= 0xFFFFFFFFu || v == CK_UNAVAILABLE_INFORMATION; }
CK_ULONG widened(uint32_t v) { return v == kUnavailableValue32 ? CK_UNAVAILABLE_INFORMATION : v; }

const uint8_t* recordAt(const uint8_t* image, int n) { return image + static_cast<size_t>(n) * kObjectStructSize; }
// Attribute 31 starts at 63,736 and ends at 65,792, exactly where inUse begins, so an index of 32
// would already read the record's trailer.
const uint8_t* attrAt(const uint8_t* record, uint32_t i) { return record + i * kAttrStructSize; }

// Secret or bulky values show their length only.
bool valueHidden(CK_ATTRIBUTE_TYPE type) {
  switch (type) {
    case CKA_VALUE: case CKA_PRIVATE_EXPONENT: case CKA_PRIME_1: case CKA_PRIME_2:
    case CKA_EXPONENT_1: case CKA_EXPONENT_2: case CKA_COEFFICIENT:
      return true;
    default:
      return false;
  }
}
std::string hexText(const uint8_t* data, size_t length, size_t limit) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  // The limit counts bytes, not digits. A value over it gives an empty text instead of a shortened
  // one, which also covers a length of CK_UNAVAILABLE_INFORMATION.
  if (data == nullptr || length > limit) return text;
  for (size_t i = 0; i < length; ++i) {
    text += kDigits[data[i] >> 4];
    text += kDigits[data[i] & 15];
  }
  return text;
}

// Why a record in use cannot be believed, or null when it can.
const char* recordProblem(const uint8_t* record, uint32_t* badValue) {
  const uint32_t count = get32(record + kCountOffset);
  // The count goes first because the loop below uses it to index attributes. It is compared
  // unsigned, so 0xFFFFFFFF is refused and not taken for -1.
  if (count > kMaxAttributes) {
    *badValue = count;
    return "count";
  }
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t length = static_cast<int32_t>(get32(attrAt(record, i) + kAttrLengthOffset));
    // Read as signed: 0xFFFFFFFF is -1 and passes as unavailable, while -2 and 2,049 are refused.
    // Later reads of the value bytes rely on this bound to stay inside the attribute.
    if (length < kUnavailableLength || length > static_cast<int32_t>(kMaxValueLength)) {
      *badValue = static_cast<uint32_t>(length);
      return "length";
    }
  }
  return nullptr;
}

// What a (checked) record says about its class and CKA_PRIVATE.
struct RecordKind {
  bool loginOnly = false;
  bool data = false;
};
// The same rule as isLoginOnly, applied to raw bytes. The count is used as it stands, so
// recordProblem must have passed the record first.
RecordKind recordKind(const uint8_t* record) {
  RecordKind kind;
  const uint32_t count = get32(record + kCountOffset);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* a = attrAt(record, i);
    const uint32_t type = get32(a);
    const int32_t length = static_cast<int32_t>(get32(a + kAttrLengthOffset));
    // The length test keeps an empty or unavailable CKA_PRIVATE from being judged by its value
    // byte.
    if (type == CKA_PRIVATE && length >= 1 && a[4] != 0) kind.loginOnly = true;
    if (type == CKA_CLASS && length == static_cast<int32_t>(kULongSnapshotLength)) {
      const uint32_t cls = get32(a + 4);
      if (cls == CKO_PRIVATE_KEY) kind.loginOnly = true;
      if (cls == CKO_DATA) kind.data = true;
    }
  }
  return kind;
}

// Whether the writer still holds an object of the key index that `n`
// belongs to. A writer that removed the whole index (a certificate
// destroyed, an index the token no longer lists at a rebuild) takes the
// index's login-only records with it; the waiting R values (29..35) belong
// to no index.
bool writerHoldsIndex(const TokenLists& lists, int n) {
  constexpr int kIndexedObjects = 28;
  if (n >= kIndexedObjects) return true;
  const int first = n - n % 4;
  for (int k = first; k < first + 4; ++k)
    if (lists[k]) return true;
  return false;
}

bool usableRecord(const uint8_t* record) {
  uint32_t bad = 0;
  return get32(record + kInUseOffset) == 1 && recordProblem(record, &bad) == nullptr;
}

// Nothing here bounds the number of attributes or their lengths, so fitsRecord must have accepted
// the list. Bytes behind a short value are not touched and keep what the buffer held.
void writeRecord(const AttrList& list, uint8_t* record) {
  uint32_t i = 0;
  for (const Attribute& attr : list) {
    uint8_t* a = record + i * kAttrStructSize;
    put32(a, static_cast<uint32_t>(attr.type));
    if (!attr.available()) {
      put32(a + kAttrLengthOffset, static_cast<uint32_t>(kUnavailableLength));
    } else if (Object::isULongType(attr.type) && attr.length == sizeof(CK_ULONG)) {
      // A CKA_MODULUS_BITS of 2048 becomes 00 08 00 00 with length 4. fitsRecord has made sure
      // that the cast loses no high bits.
      put32(a + 4, static_cast<uint32_t>(readULong(attr.value.data(), sizeof(CK_ULONG))));
      put32(a + kAttrLengthOffset, kULongSnapshotLength);
    } else {
      if (attr.length > 0) std::memcpy(a + 4, attr.value.data(), attr.length);
      put32(a + kAttrLengthOffset, static_cast<uint32_t>(attr.length));
    }
    ++i;
  }
  put32(record + kInUseOffset, 1);
  put32(record + kCountOffset, i);
}

}  // namespace

void Object::freeAttrList(AttrList& list) {
  // Swapping with a temporary also releases the vector's own storage, which clear() would keep.
  AttrList().swap(list);  // every value wipes itself as it goes
}

// The new attribute is complete before the old one is erased, so a failure on a null value leaves
// the list as it was. Setting A again in A, B, C gives B, C, A.
void Object::setAttr(AttrList& list, CK_ATTRIBUTE_TYPE type, CK_ULONG length, const void* value) {
  Attribute attr;
  attr.type = type;
  attr.length = length;
  // An unavailable length is the largest CK_ULONG and must never be used as a byte count. With it,
  // or with length 0, the value pointer is not looked at and may be null.
  if (length != CK_UNAVAILABLE_INFORMATION && length > 0) {
    if (value == nullptr) fail(CKR_ARGUMENTS_BAD);
    const auto* bytes = static_cast<const uint8_t*>(value);
    attr.value.assign(bytes, bytes + length);
  }
  auto same = std::find_if(list.begin(), list.end(), [type](const Attribute& a) { return a.type == type; });
  if (same != list.end()) list.erase(same);
  list.push_back(std::move(attr));
}

void Object::setULong(AttrList& list, CK_ATTRIBUTE_TYPE type, CK_ULONG value) {
  setAttr(list, type, sizeof value, &value);
}

void Object::setBool(AttrList& list, CK_ATTRIBUTE_TYPE type, bool value) {
  const CK_BBOOL b = value ? CK_TRUE : CK_FALSE;
  setAttr(list, type, sizeof b, &b);
}

// The pointer leads into the list and holds only until the next setAttr on it, because erasing and
// appending move the elements.
const Attribute* Object::find(const AttrList& list, CK_ATTRIBUTE_TYPE type) {
  for (const Attribute& a : list)
    if (a.type == type) return &a;
  return nullptr;
}

bool Object::getULong(const AttrList& list, CK_ATTRIBUTE_TYPE type, CK_ULONG* value) {
  const Attribute* a = find(list, type);
  // An unavailable attribute fails this length test too, so readULong never meets an empty value.
  // On false, *value is left alone.
  if (a == nullptr || a->length != sizeof(CK_ULONG)) return false;
  *value = readULong(a->value.data(), sizeof(CK_ULONG));
  return true;
}

void Object::dropRValues(TokenLists& lists) {
  for (auto& list : lists) {
    CK_ULONG cls = 0;
    // Both tests are needed: private keys are login-only but not data, and public data objects are
    // not login-only. The entry becomes null in place, so other objects keep their handles.
    if (list && isLoginOnly(*list) && getULong(*list, CKA_CLASS, &cls) && cls == CKO_DATA) list.reset();
  }
}

bool Object::isULongType(CK_ATTRIBUTE_TYPE type) {
  switch (type) {
    case CKA_CLASS: case CKA_CERTIFICATE_TYPE: case CKA_CERTIFICATE_CATEGORY:
    case CKA_JAVA_MIDP_SECURITY_DOMAIN: case CKA_KEY_TYPE: case CKA_MODULUS_BITS:
    case CKA_PRIME_BITS: case CKA_SUB_PRIME_BITS: case CKA_VALUE_BITS: case CKA_VALUE_LEN:
    case CKA_KEY_GEN_MECHANISM: case CKA_HW_FEATURE_TYPE: case CKA_MECHANISM_TYPE:
    case CKA_AUTH_PIN_FLAGS:
      return true;
    default:
      return false;
  }
}

bool Object::isLoginOnly(const AttrList& list) {
  const Attribute* priv = find(list, CKA_PRIVATE);
  // available() has to come before the length test: an unavailable length is huge and would pass
  // it, yet there is no value[0] to read.
  if (priv != nullptr && priv->available() && priv->length >= 1 && priv->value[0] != 0) return true;
  CK_ULONG cls = 0;
  // Reached also when CKA_PRIVATE is false, so a private key stays login-only whatever that
  // attribute says.
  return getULong(list, CKA_CLASS, &cls) && cls == CKO_PRIVATE_KEY;
}

bool Object::fitsRecord(const AttrList& list) {
  if (list.size() > kMaxAttributes) return false;
  for (const Attribute& a : list) {
    if (!a.available()) continue;
    if (a.length > kMaxValueLength) return false;
    if (isULongType(a.type) && a.length == sizeof(CK_ULONG) && !fits32(readULong(a.value.data(), sizeof(CK_ULONG))))
      return false;
  }
  return true;
}

bool Object::isSameAttribute(const AttrList& list, const CK_ATTRIBUTE& attr) {
  static const char* kName = "qeln::object::Object::isSameAttribute";
  base::logDebug("(%s) attr->type: [0x%lx]", kName, attr.type);
  const auto* bytes = static_cast<const uint8_t*>(attr.pValue);
  if (attr.type == CKA_LABEL && bytes != nullptr) {
    base::logDebug("(%s) CKA_LABEL attr->value: [%.*s]", kName, static_cast<int>(attr.ulValueLen),
                   reinterpret_cast<const char*>(bytes));
  } else if (valueHidden(attr.type)) {
    base::logDebug("(%s) attr->value: [](%lu)", kName, attr.ulValueLen);
  } else {
    base::logDebug("(%s) attr->value: [%s](%lu)", kName, hexText(bytes, attr.ulValueLen, 511).c_str(),
                   attr.ulValueLen);
  }
  for (const Attribute& a : list) {
    // Equal lengths are required first, so the comparison below reads a.length bytes on both
    // sides, and "ab" does not match "abc".
    if (a.type != attr.type || a.length != attr.ulValueLen) continue;
    // An empty value in the template matches an empty attribute, whatever
    // its pointer: the search compares values, and both are empty.
    if (!a.available()) continue;
    if (a.length == 0) return true;
    if (attr.pValue != nullptr && std::memcmp(a.value.data(), attr.pValue, a.length) == 0) return true;
  }
  return false;
}

// Every template entry must match and the loop stops at the first that does not. A count of 0
// matches any object without touching templ.
bool Object::isMatch(const AttrList& list, const CK_ATTRIBUTE* templ, CK_ULONG count) {
  static const char* kName = "qeln::object::Object::isMatch";
  base::logDebug("%s start", kName);
  bool match = true;
  for (CK_ULONG i = 0; i < count && match; ++i) match = isSameAttribute(list, templ[i]);
  base::logDebug("(%s) %s", kName, match ? "true" : "false");
  base::logDebug("%s end", kName);
  return match;
}

void Object::getAttr(const AttrList& list, CK_ATTRIBUTE* templ, CK_ULONG count) {
  static const char* kName = "qeln::object::Object::getAttr";
  CK_RV error = CKR_OK;
  // An error does not end the loop, so each entry is either filled or marked. If entry 0 has too
  // small a buffer and entry 1 is absent, the caller gets CKR_ATTRIBUTE_TYPE_INVALID.
  for (CK_ULONG i = 0; i < count; ++i) {
    CK_ATTRIBUTE& t = templ[i];
    base::logDebug("(%s) start.", kName);
    const Attribute* a = find(list, t.type);
    if (a == nullptr) {
      t.ulValueLen = CK_UNAVAILABLE_INFORMATION;
      base::logDebug("(%s) end, CKR_ATTRIBUTE_TYPE_INVALID.", kName);
      error = CKR_ATTRIBUTE_TYPE_INVALID;
      continue;
    }
    // A length query is answered before availability is tested, so for an unavailable attribute it
    // reports CK_UNAVAILABLE_INFORMATION without an error.
    if (t.pValue == nullptr) {
      t.ulValueLen = a->length;
      base::logDebug("(%s) attr->pValue == nullptr, attr->ulValueLen(%ld) return.", kName,
                     static_cast<long>(a->length));
      continue;
    }
    if (!a->available()) {
      base::logDebug("(%s) !!!!! temp->ulValueLen less then 0 : [%d]", kName, -1);
      t.ulValueLen = CK_UNAVAILABLE_INFORMATION;
      error = CKR_ATTRIBUTE_TYPE_INVALID;
      continue;
    }
    // On entry ulValueLen is the size of the caller's buffer, on return the length of the value: 8
    // bytes offered for a 3-byte value come back as 3.
    if (t.ulValueLen < a->length) {
      base::logDebug("(%s) !!!!! attr->ulValueLen[%lu] < temp->ulValueLen[%lu]", kName, t.ulValueLen, a->length);
      t.ulValueLen = CK_UNAVAILABLE_INFORMATION;
      error = CKR_BUFFER_TOO_SMALL;
      continue;
    }
    if (a->length > 0) std::memcpy(t.pValue, a->value.data(), a->length);
    t.ulValueLen = a->length;
    const std::string text = valueHidden(a->type) ? std::string() : hexText(a->value.data(), a->length, 1023);
    base::logDebug("(%s) temp->type : %lx, value : %s, length : %lu", kName, a->type, text.c_str(), a->length);
    base::logDebug("(%s) end.", kName);
  }
  if (error != CKR_OK) fail(error);
}

void Object::fromRecord(const uint8_t* record, AttrList& list, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* a = attrAt(record, i);
    const CK_ATTRIBUTE_TYPE type = get32(a);
    const int32_t length = static_cast<int32_t>(get32(a + kAttrLengthOffset));
    if (length < 0) {
      setAttr(list, type, CK_UNAVAILABLE_INFORMATION, nullptr);
    } else if (isULongType(type) && length == static_cast<int32_t>(kULongSnapshotLength)) {
      setULong(list, type, widened(get32(a + 4)));
    } else {
      setAttr(list, type, static_cast<CK_ULONG>(length), a + 4);
    }
  }
}

void Object::toStruct(const TokenLists& lists, uint8_t* buffer, const uint8_t* current, Writer writer) {
  static const char* kName = "qeln::object::Object::toStruct";
  for (int n = 0; n < kObjectCount; ++n) {
    if (lists[n] && !fitsRecord(*lists[n])) {
      base::logDebug("(%s) object %d does not fit its record (%zu attributes).", kName, n + 1, lists[n]->size());
      fail(CKR_ATTRIBUTE_VALUE_INVALID);
    }
  }
  for (int n = 0; n < kObjectCount; ++n) {
    uint8_t* record = buffer + static_cast<size_t>(n) * kObjectStructSize;
    if (!lists[n]) {
      const uint8_t* old = current != nullptr ? recordAt(current, n) : nullptr;
      if (writer == Writer::LoggedIn || old == nullptr || !usableRecord(old) || !writerHoldsIndex(lists, n)) continue;
      const RecordKind kind = recordKind(old);
      if (kind.loginOnly && !(writer == Writer::LoggingOut && kind.data)) std::memcpy(record, old, kObjectStructSize);
      continue;
    }
    base::logDebug("(%s) start.", kName);
    writeRecord(*lists[n], record);
    base::logDebug("(%s) end.", kName);
  }
}

void Object::fromStruct(TokenLists& lists, const uint8_t* buffer, bool loggedIn) {
  static const char* kName = "qeln::object::Object::fromStruct";
  for (int n = 0; n < kObjectCount; ++n) {
    const uint8_t* record = recordAt(buffer, n);
    const uint32_t inUse = get32(record + kInUseOffset);
    // Any other inUse value leaves the list at this handle as it is, unlike a refused record,
    // which empties it.
    if (inUse != 0 && inUse != 1) continue;
    bool empty = inUse == 0;
    uint32_t bad = 0;
    if (!empty) {
      // This check must precede recordKind, which loops up to the record's count.
      if (const char* what = recordProblem(record, &bad)) {
        base::logDebug("(%s) record %d refused, %s : %d; taken as no object.", kName, n, what,
                       static_cast<int32_t>(bad));
        empty = true;
      } else if (!loggedIn && recordKind(record).loginOnly) {
        empty = true;
      }
    }
    if (empty) {
      lists[n].reset();
      continue;
    }
    // The record is the whole object: another process may have put a
    // different one at this handle, and none of the old one's attributes
    // may stay beside it.
    auto list = std::make_unique<AttrList>();
    // The list is filled aside and moved in last, so an exception on the way leaves the old entry
    // in place.
    fromRecord(record, *list, get32(record + kCountOffset));
    lists[n] = std::move(list);
  }
}

bool Object::recordInUse(const uint8_t* image, int n) {
  return n >= 0 && n < kObjectCount && get32(recordAt(image, n) + kInUseOffset) == 1;
}

void Object::copyIn(TokenLists& lists, uint8_t* snapshot, const uint8_t* shared, bool loggedIn) {
  std::memset(snapshot, 0, kSnapshotSize);
  std::memcpy(snapshot, shared, kSnapshotSize);
  // Parses the private copy, not the mapping, so the bytes that were checked are the ones that are
  // read even if another process writes meanwhile.
  fromStruct(lists, snapshot, loggedIn);
}

void Object::copyOut(const TokenLists& lists, uint8_t* snapshot, uint8_t* shared, Writer writer) {
  // toStruct skips handles without an object, so without this clearing a removed object from an
  // earlier use of the buffer would return to the image.
  std::memset(snapshot, 0, kSnapshotSize);
  // The shared image serves as the current one here and must not be overwritten before this call
  // is done. If it throws, the mapping is unchanged.
  toStruct(lists, snapshot, shared, writer);
  std::memcpy(shared, snapshot, kSnapshotSize);
}

}  // namespace qeln::object
