// The PKCS#11 module's copy-in of the shared object snapshot, which any
// process of the user can write: patches (snapshot_patches.h) build a
// full-size image, a process that is or is not logged in takes it in, then
// a second image made from it (another writer's changes) into the same
// lists, as a session start followed by a login does. After each copy-in
// the lists must be what the rest of the module relies on: at most 32
// attributes of one type each, values of at most 2,048 bytes, nothing
// login-only in a process that is not logged in; every attribute is found,
// matched and read, and the lists are copied out into a scratch image,
// which must hold records the copy-in believes. The images are exact-size
// allocations, so a touch outside them is a sanitizer report.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "object/object.h"
#include "snapshot_patches.h"

namespace {

using qeln::object::AttrList;
using qeln::object::Object;
using qeln::object::TokenLists;
using qeln::object::Writer;
namespace obj = qeln::object;

uint32_t get32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Names the broken condition before the abort, for the finding's report.
#define require(condition) \
  do {                                                                        \
    if (!(condition)) {                                                       \
      fprintf(stderr, "snapshot: %s broken at line %d\n", #condition, __LINE__); \
      abort();                                                                \
    }                                                                         \
  } while (0)

void checkAttribute(const AttrList& list, const obj::Attribute& a) {
  require(Object::find(list, a.type) == &a);  // one of each type
  if (!a.available()) {
    require(a.value.empty());
    return;
  }
  require(a.length <= obj::kMaxValueLength && a.value.size() == a.length);

  CK_ATTRIBUTE query{a.type, nullptr, 0};
  Object::getAttr(list, &query, 1);
  require(query.ulValueLen == a.length);
  std::vector<uint8_t> value(a.length + 1, 0xA5);
  CK_ATTRIBUTE read{a.type, value.data(), a.length + 1};
  Object::getAttr(list, &read, 1);
  require(read.ulValueLen == a.length && value[a.length] == 0xA5);
  require(a.length == 0 || std::memcmp(value.data(), a.value.data(), a.length) == 0);
  CK_ATTRIBUTE same{a.type, value.data(), a.length};
  require(Object::isMatch(list, &same, 1));
}

void checkLists(const TokenLists& lists, bool loggedIn) {
  for (const auto& list : lists) {
    if (!list) continue;
    require(list->size() <= static_cast<size_t>(obj::kMaxAttributes));
    require(loggedIn || !Object::isLoginOnly(*list));
    require(Object::fitsRecord(*list));
    for (const obj::Attribute& a : *list) checkAttribute(*list, a);
    // The whole list as one template, as a search passes it.
    // (Copies: an empty value is still passed with a pointer, as clients do.)
    std::vector<std::vector<uint8_t>> values;
    std::vector<CK_ATTRIBUTE> templ;
    for (const obj::Attribute& a : *list) {
      if (!a.available()) continue;
      values.emplace_back(a.value.begin(), a.value.end()).push_back(0);
      templ.push_back({a.type, values.back().data(), a.length});
    }
    require(Object::isMatch(*list, templ.data(), templ.size()));
  }
}

// What the copy-in takes as a record it believes.
void checkImage(const uint8_t* image) {
  for (int n = 0; n < obj::kObjectCount; ++n) {
    const uint8_t* record = image + static_cast<size_t>(n) * obj::kObjectStructSize;
    const uint32_t inUse = get32(record + obj::kInUseOffset);
    require(inUse <= 1);
    if (inUse == 0) continue;
    const uint32_t count = get32(record + obj::kCountOffset);
    require(count <= static_cast<uint32_t>(obj::kMaxAttributes));
    for (uint32_t i = 0; i < count; ++i) {
      const int32_t length = static_cast<int32_t>(get32(record + i * obj::kAttrStructSize + obj::kAttrLengthOffset));
      require(length >= -1 && length <= static_cast<int32_t>(obj::kMaxValueLength));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool loggedInFirst = (data[0] & 1) != 0;
  const Writer writer = static_cast<Writer>((data[0] >> 1) % 3);

  // Made once: three 2.3 MB allocations an input would take most of the time.
  static const auto shared = std::make_unique<uint8_t[]>(obj::kSnapshotSize);
  static const auto snapshot = std::make_unique<uint8_t[]>(obj::kSnapshotSize);
  static const auto scratch = std::make_unique<uint8_t[]>(obj::kSnapshotSize);
  std::memset(shared.get(), 0, obj::kSnapshotSize);
  size_t at = snapfuzz::applyPatches(data, size, 1, shared.get());

  TokenLists lists;
  bool loggedIn = loggedInFirst;
  Object::copyIn(lists, snapshot.get(), shared.get(), loggedIn);
  checkLists(lists, loggedIn);

  snapfuzz::applyPatches(data, size, at, shared.get());
  loggedIn = true;
  Object::copyIn(lists, snapshot.get(), shared.get(), loggedIn);
  checkLists(lists, loggedIn);

  // What came in always goes out again (nothing here is too long for a
  // record), and what goes out is believed by the next copy-in.
  std::memcpy(scratch.get(), shared.get(), obj::kSnapshotSize);
  if (writer == Writer::LoggingOut) Object::dropRValues(lists);
  try {
    Object::copyOut(lists, snapshot.get(), scratch.get(), writer);
  } catch (CK_RV) {
    abort();
  }
  checkImage(scratch.get());
  TokenLists back;
  Object::copyIn(back, snapshot.get(), scratch.get(), true);
  checkLists(back, true);
  for (int n = 0; n < obj::kObjectCount; ++n) {
    if (!lists[n]) continue;
    require(back[n] && back[n]->size() == lists[n]->size());
  }
  return 0;
}
