// The session objects of the process: handles 36 to 70, shared by every
// session of the process (never by other processes), each tagged with the
// session that owns it.
//
// Handles follow the token's layout shifted by 35: key group g (0 to 6) has
// its certificate at 36 + 4g, public key 37 + 4g, private key 38 + 4g and R
// data object 39 + 4g; 64 to 70 hold R objects that belong to no group yet,
// each on its own.
//
// A key group is taken from the process-wide table by the first object of a
// new CKA_ID and tagged with the session that took it; it is given back once
// that session has closed and no object of the group is left. The caller
// holds the module's process lock.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/byte_array.h"
#include "object/object.h"
#include "pkcs11_api.h"

namespace qeln::session {

constexpr CK_OBJECT_HANDLE kFirstSessionObject = 36;
constexpr CK_OBJECT_HANDLE kLastSessionObject = 70;
constexpr CK_OBJECT_HANDLE kFirstLooseR = 64;
constexpr int kSessionGroups = 7;
constexpr int kSessionObjectCount = static_cast<int>(kLastSessionObject - kFirstSessionObject + 1);

// Position of a handle within its key group.
enum class GroupPart { Certificate = 0, PublicKey = 1, PrivateKey = 2, RData = 3 };

inline bool isSessionObject(CK_OBJECT_HANDLE h) { return h >= kFirstSessionObject && h <= kLastSessionObject; }
inline bool inKeyGroup(CK_OBJECT_HANDLE h) { return h >= kFirstSessionObject && h < kFirstLooseR; }
inline int groupOf(CK_OBJECT_HANDLE h) { return static_cast<int>((h - kFirstSessionObject) / 4); }
inline CK_OBJECT_HANDLE groupHandle(int group, GroupPart part) {
  return kFirstSessionObject + 4 * static_cast<CK_OBJECT_HANDLE>(group) + static_cast<CK_OBJECT_HANDLE>(part);
}

class SessionObjects {
 public:
  static SessionObjects& instance();

  // Null for an empty entry or a handle outside 36 to 70.
  object::AttrList* list(CK_OBJECT_HANDLE h) const;
  uint64_t owner(CK_OBJECT_HANDLE h) const;
  // Replaces (and wipes) whatever is at `h`.
  void put(CK_OBJECT_HANDLE h, std::unique_ptr<object::AttrList> list, uint64_t owner);
  void erase(CK_OBJECT_HANDLE h);
  // The first of 64 to 70 that is empty; 0 when none is.
  CK_OBJECT_HANDLE freeLooseR() const;

  // The key group holding this CKA_ID, -1 when none does.
  int keyIdIndex(const uint8_t* id, size_t length) const;
  // The group of this CKA_ID, taking a free one for `owner` when it is new;
  // CKR_DEVICE_MEMORY when all seven are taken.
  int groupFor(const uint8_t* id, size_t length, uint64_t owner);
  void setKeyId(int group, const uint8_t* id, size_t length);
  const base::ByteArray& label(int group) const { return groups_[group].label; }
  void setLabel(int group, const base::ByteArray& label) { groups_[group].label.assign(label.data(), label.length()); }
  // The first group (from 0) whose certificate label equals `label`; -1.
  int groupOfLabel(const base::ByteArray& label) const;

  // R values whose certificate is not there yet, with the handle among 64 to
  // 70 that holds each.
  void addPendingR(const base::ByteArray& label, const base::ByteArray& value, CK_OBJECT_HANDLE h);
  // Takes the R value waiting for `label` out of the list; false when none.
  bool takePendingR(const base::ByteArray& label, base::ByteArray* value);

  // A closing session, once its objects are freed: gives back the groups it
  // took that are left empty, and hands the others to a remaining owner.
  void releaseGroups(uint64_t owner);

  // Back to an empty table (module unload, tests).
  void clear();

 private:
  struct Group {
    bool used = false;
    uint64_t owner = 0;
    base::ByteArray keyId;
    base::ByteArray label;
  };
  struct PendingR {
    base::ByteArray label;
    base::ByteArray value;
    CK_OBJECT_HANDLE handle;
  };
  struct Entry {
    std::unique_ptr<object::AttrList> list;
    uint64_t owner = 0;
  };

  bool groupEmpty(int group) const;

  std::array<Entry, kSessionObjectCount> entries_;
  std::array<Group, kSessionGroups> groups_;
  std::vector<PendingR> pendingR_;
};

}  // namespace qeln::session
