// PKCS#11 objects as ordered attribute lists, and the snapshot of a token's
// 35 objects that every process of the user shares through the module's
// mapping.
//
// Inside a process every attribute is a CK_ATTRIBUTE's worth of data: the
// CK_ULONG-valued ones (CKA_CLASS, CKA_KEY_TYPE, CKA_MODULUS_BITS, ...) at
// sizeof(CK_ULONG) bytes, as clients pass them. The snapshot keeps its own
// fixed 32-bit layout, and the conversion happens only at its edge:
//
//   record n (handle n + 1) at n * 65,800:
//     32 attributes of 2,056 bytes: u32 type, 2,048 value bytes, i32 length
//     (-1: CK_UNAVAILABLE_INFORMATION), then u32 inUse at 65,792 and u32
//     count at 65,796; all little-endian.
//
// The mapping is writable by any process of the user, so a record is checked
// before it is believed.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pkcs11_api.h"
#include "platform/secure.h"

namespace qeln::object {

struct Attribute {
  CK_ATTRIBUTE_TYPE type = 0;
  // CK_UNAVAILABLE_INFORMATION: the attribute exists, its value does not.
  CK_ULONG length = 0;
  plat::SecureBytes value;  // `length` bytes when the length is a real one
  bool available() const { return length != CK_UNAVAILABLE_INFORMATION; }
};

// In the order the attributes were last set; at most one of each type.
using AttrList = std::vector<Attribute>;

constexpr int kObjectCount = 35;
constexpr int kMaxAttributes = 32;
constexpr size_t kMaxValueLength = 2048;
constexpr size_t kAttrStructSize = 2056;
constexpr size_t kAttrLengthOffset = 2052;
constexpr size_t kObjectStructSize = 65800;
constexpr size_t kInUseOffset = 65792;
constexpr size_t kCountOffset = 65796;
constexpr size_t kSnapshotSize = kObjectCount * kObjectStructSize;  // 2,303,000

// Entry n is the object with handle n + 1; null where there is none.
using TokenLists = std::array<std::unique_ptr<AttrList>, kObjectCount>;

// Who writes the image. A writer that is not logged in leaves the login-only
// records of a logged-in process where they are, at the key indexes it still
// holds objects of; one that is logging out also takes the R values
// (PIN-protected on the token) out of the image.
enum class Writer { LoggedIn, NotLoggedIn, LoggingOut };

class Object {
 public:
  static void freeAttrList(AttrList& list);
  // Replaces the attribute of that type (which moves to the end); length
  // CK_UNAVAILABLE_INFORMATION makes an unavailable attribute.
  static void setAttr(AttrList& list, CK_ATTRIBUTE_TYPE type, CK_ULONG length, const void* value);
  // A CK_ULONG-valued attribute at sizeof(CK_ULONG).
  static void setULong(AttrList& list, CK_ATTRIBUTE_TYPE type, CK_ULONG value);
  // A CK_BBOOL attribute (one byte).
  static void setBool(AttrList& list, CK_ATTRIBUTE_TYPE type, bool value);
  static const Attribute* find(const AttrList& list, CK_ATTRIBUTE_TYPE type);
  // False when the attribute is absent or not a CK_ULONG.
  static bool getULong(const AttrList& list, CK_ATTRIBUTE_TYPE type, CK_ULONG* value);

  static bool isSameAttribute(const AttrList& list, const CK_ATTRIBUTE& attr);
  static bool isMatch(const AttrList& list, const CK_ATTRIBUTE* templ, CK_ULONG count);
  // Fills the caller's template; throws the last error recorded.
  static void getAttr(const AttrList& list, CK_ATTRIBUTE* templ, CK_ULONG count);

  // Attributes whose value is a CK_ULONG (4 bytes in the snapshot).
  static bool isULongType(CK_ATTRIBUTE_TYPE type);
  // Private keys and every object with CKA_PRIVATE true.
  static bool isLoginOnly(const AttrList& list);
  // Removes the login-only data objects (the R values).
  static void dropRValues(TokenLists& lists);
  // True when the list can be written to a record: at most 32 attributes,
  // values of at most 2,048 bytes, CK_ULONG values that fit 32 bits
  // (CK_UNAVAILABLE_INFORMATION is all 32 bits set in the record).
  static bool fitsRecord(const AttrList& list);

  // Writes the lists into `buffer` (kSnapshotSize bytes, zeroed by the
  // caller). `current` is the image as it is now, for the records a writer
  // that is not logged in keeps. Throws CKR_ATTRIBUTE_VALUE_INVALID, with
  // nothing written, when a list does not fit its record.
  static void toStruct(const TokenLists& lists, uint8_t* buffer, const uint8_t* current, Writer writer);
  // Brings the lists in line with `buffer`: a list becomes its record's
  // attributes, in the record's order. A record with a count over 32 or
  // a length outside -1..2,048 is taken as no object (with a debug line); a
  // process that is not logged in does not take login-only records in.
  static void fromStruct(TokenLists& lists, const uint8_t* buffer, bool loggedIn);
  // Merges the record's first `count` attributes into the list.
  static void fromRecord(const uint8_t* record, AttrList& list, uint32_t count);

  // Whether record n of the image holds an object. Its in-use word is 0 or 1
  // and only its first byte ever changes, so the answer is the old or the
  // new one while another process rewrites the image: a look without the
  // module mutex, for a check that a later copy-in repeats.
  static bool recordInUse(const uint8_t* image, int n);

  // The copies of a token's operations, made under the module mutex:
  // `snapshot` is the token's working buffer, `shared` the start of the
  // mapping.
  static void copyIn(TokenLists& lists, uint8_t* snapshot, const uint8_t* shared, bool loggedIn);
  static void copyOut(const TokenLists& lists, uint8_t* snapshot, uint8_t* shared, Writer writer);
};

}  // namespace qeln::object
