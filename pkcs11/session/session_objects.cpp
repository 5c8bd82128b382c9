/*
 * Keeps the process's session objects in a fixed array indexed by handle, with a table of key
 * groups and a list of R values waiting for a certificate beside it. groupFor() finds or takes a
 * group, put() fills one of its handles, and erase() empties a handle but leaves the group taken.
 * Groups are given back by releaseGroups(), which has to follow the erasing of the closing
 * session's objects, or by clear().
 */
#include "session_objects.h"

#include <algorithm>
#include <cstring>

#include "token/ck_error.h"

namespace qeln::session {

namespace {
// Two empty arrays are equal; memcmp is skipped then, as its pointers may be null.
bool sameBytes(const base::ByteArray& a, const uint8_t* b, size_t length) {
  return static_cast<size_t>(a.length()) == length && (length == 0 || std::memcmp(a.data(), b, length) == 0);
}
// Needs a handle from 36 to 70; a smaller one would wrap around, as handles are unsigned.
size_t indexOf(CK_OBJECT_HANDLE h) { return static_cast<size_t>(h - kFirstSessionObject); }
}  // namespace

SessionObjects& SessionObjects::instance() {
  static SessionObjects objects;
  return objects;
}

object::AttrList* SessionObjects::list(CK_OBJECT_HANDLE h) const {
  return isSessionObject(h) ? entries_[indexOf(h)].list.get() : nullptr;
}

uint64_t SessionObjects::owner(CK_OBJECT_HANDLE h) const {
  return isSessionObject(h) ? entries_[indexOf(h)].owner : 0;
}

void SessionObjects::put(CK_OBJECT_HANDLE h, std::unique_ptr<object::AttrList> list, uint64_t owner) {
  if (!isSessionObject(h)) fail(CKR_OBJECT_HANDLE_INVALID);
  Entry& e = entries_[indexOf(h)];
  e.list = std::move(list);
  e.owner = owner;
}

void SessionObjects::erase(CK_OBJECT_HANDLE h) {
  if (!isSessionObject(h)) return;
  Entry& e = entries_[indexOf(h)];
  e.list.reset();
  e.owner = 0;
  // An R value waiting for its certificate goes with its object.
  std::erase_if(pendingR_, [h](const PendingR& p) { return p.handle == h; });
}

CK_OBJECT_HANDLE SessionObjects::freeLooseR() const {
  for (CK_OBJECT_HANDLE h = kFirstLooseR; h <= kLastSessionObject; ++h)
    if (!entries_[indexOf(h)].list) return h;
  return 0;
}

int SessionObjects::keyIdIndex(const uint8_t* id, size_t length) const {
  for (int g = 0; g < kSessionGroups; ++g)
    if (groups_[g].used && sameBytes(groups_[g].keyId, id, length)) return g;
  return -1;
}

int SessionObjects::groupFor(const uint8_t* id, size_t length, uint64_t owner) {
  // A known id keeps the owner its group already has; `owner` counts only for a newly taken group.
  const int known = keyIdIndex(id, length);
  if (known >= 0) return known;
  for (int g = 0; g < kSessionGroups; ++g) {
    Group& group = groups_[g];
    if (group.used) continue;
    group.used = true;
    group.owner = owner;
    group.keyId.assign(id, length);
    group.label.assign(nullptr, 0);
    return g;
  }
  fail(CKR_DEVICE_MEMORY);
}

// `group` indexes the array directly, so it must be 0 to 6.
void SessionObjects::setKeyId(int group, const uint8_t* id, size_t length) { groups_[group].keyId.assign(id, length); }

int SessionObjects::groupOfLabel(const base::ByteArray& label) const {
  for (int g = 0; g < kSessionGroups; ++g)
    if (groups_[g].used && sameBytes(groups_[g].label, label.data(), label.length())) return g;
  return -1;
}

void SessionObjects::addPendingR(const base::ByteArray& label, const base::ByteArray& value, CK_OBJECT_HANDLE h) {
  pendingR_.push_back({base::ByteArray(label.data(), label.length()), base::ByteArray(value.data(), value.length()), h});
}

// The first match goes, so of two values with one label the older is taken and the later stays
// pending.
bool SessionObjects::takePendingR(const base::ByteArray& label, base::ByteArray* value) {
  auto it = std::find_if(pendingR_.begin(), pendingR_.end(),
                         [&](const PendingR& p) { return sameBytes(p.label, label.data(), label.length()); });
  if (it == pendingR_.end()) return false;
  // Copied first, as the erase invalidates `it`.
  value->assign(it->value.data(), it->value.length());
  pendingR_.erase(it);
  return true;
}

bool SessionObjects::groupEmpty(int group) const {
  for (int part = 0; part < 4; ++part)
    if (entries_[indexOf(groupHandle(group, static_cast<GroupPart>(part)))].list) return false;
  return true;
}

void SessionObjects::releaseGroups(uint64_t owner) {
  for (int g = 0; g < kSessionGroups; ++g) {
    Group& group = groups_[g];
    if (!group.used || group.owner != owner) continue;
    if (groupEmpty(g)) {
      group = Group();
      continue;
    }
    // Another session's objects are left in it: the group is theirs now.
    for (int part = 0; part < 4; ++part) {
      const CK_OBJECT_HANDLE h = groupHandle(g, static_cast<GroupPart>(part));
      // The first object found in handle order decides: with a public key of session tag 5 and an
      // R object of tag 8 left, the group goes to 5.
      if (list(h) != nullptr) {
        group.owner = this->owner(h);
        break;
      }
    }
  }
}

// Attribute lists are freed with their entries, so pointers from list() are no longer valid
// afterwards.
void SessionObjects::clear() {
  for (Entry& e : entries_) e = Entry();
  for (Group& g : groups_) g = Group();
  pendingR_.clear();
}

}  // namespace qeln::session
