// Attribute lists and the shared object snapshot: the 32-bit record layout
// at its byte offsets, CK_ULONG attributes at sizeof(CK_ULONG) on this side
// of the edge, records written by a hostile process, values too long for a
// record, login-only objects between processes, and two processes seeing
// each other's changes through the shared mapping.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "module/module_mutex.h"
#include "module/shared_memory.h"
#include "object/object.h"

namespace {

using qeln::object::AttrList;
using qeln::object::Object;
using qeln::object::TokenLists;
using qeln::object::Writer;
namespace obj = qeln::object;

// Debug lines go to a file of this test process.
const std::string kDebugFile = "/tmp/lumora_objsnap_" + std::to_string(getpid()) + ".debug";
const bool kEnvironmentSet = [] {
  setenv("LUMORA_DEBUG", ("file:" + kDebugFile).c_str(), 1);
  setenv("LUMORA_OBJECT_NAMESPACE", ("objsnap-" + std::to_string(getpid())).c_str(), 1);
  return true;
}();

std::string debugText() {
  std::ifstream in(kDebugFile);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

uint32_t u32At(const std::vector<uint8_t>& b, size_t offset) {
  return b[offset] | b[offset + 1] << 8 | b[offset + 2] << 16 | static_cast<uint32_t>(b[offset + 3]) << 24;
}
void putU32(std::vector<uint8_t>& b, size_t offset, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

CK_ULONG ulongOf(const AttrList& list, CK_ATTRIBUTE_TYPE type) {
  CK_ULONG v = 0;
  CK_ATTRIBUTE t{type, &v, sizeof v};
  Object::getAttr(list, &t, 1);
  EXPECT_EQ(t.ulValueLen, sizeof(CK_ULONG));
  return v;
}

AttrList certificate(const std::string& label, size_t derLength = 100) {
  AttrList l;
  Object::setULong(l, CKA_CLASS, CKO_CERTIFICATE);
  Object::setULong(l, CKA_CERTIFICATE_TYPE, CKC_X_509);
  Object::setAttr(l, CKA_LABEL, label.size(), label.data());
  std::vector<uint8_t> der(derLength, 0x30);
  Object::setAttr(l, CKA_VALUE, der.size(), der.data());
  return l;
}
AttrList privateKey() {
  AttrList l;
  Object::setULong(l, CKA_CLASS, CKO_PRIVATE_KEY);
  Object::setULong(l, CKA_KEY_TYPE, CKK_RSA);
  Object::setAttr(l, CKA_PRIVATE_EXPONENT, CK_UNAVAILABLE_INFORMATION, nullptr);
  return l;
}
AttrList rValue() {
  AttrList l;
  CK_BBOOL yes = CK_TRUE;
  Object::setULong(l, CKA_CLASS, CKO_DATA);
  Object::setAttr(l, CKA_PRIVATE, 1, &yes);
  std::vector<uint8_t> r(20, 0x5A);
  Object::setAttr(l, CKA_VALUE, r.size(), r.data());
  return l;
}

void put(TokenLists& lists, int n, AttrList l) { lists[n] = std::make_unique<AttrList>(std::move(l)); }

std::vector<uint8_t> image(const TokenLists& lists, const std::vector<uint8_t>* current = nullptr,
                           Writer writer = Writer::LoggedIn) {
  std::vector<uint8_t> b(obj::kSnapshotSize, 0);
  Object::toStruct(lists, b.data(), current ? current->data() : nullptr, writer);
  return b;
}

TEST(ObjectSnapshot, RecordLayoutAtItsByteOffsets) {
  EXPECT_EQ(obj::kSnapshotSize, 2303000u);
  TokenLists lists;
  AttrList l;
  Object::setULong(l, CKA_CLASS, CKO_PUBLIC_KEY);                             // attribute 0
  Object::setAttr(l, CKA_LABEL, 3, "abc");                                    // attribute 1
  Object::setAttr(l, CKA_PRIVATE_EXPONENT, CK_UNAVAILABLE_INFORMATION, nullptr);  // attribute 2
  Object::setAttr(l, CKA_ID, 0, nullptr);                                     // attribute 3
  Object::setULong(l, CKA_MODULUS_BITS, 2048);                                // attribute 4
  put(lists, 0, std::move(l));
  put(lists, 34, certificate("last"));
  const std::vector<uint8_t> b = image(lists);

  EXPECT_EQ(u32At(b, 0), CKA_CLASS);
  EXPECT_EQ(u32At(b, 4), CKO_PUBLIC_KEY);
  EXPECT_EQ(u32At(b, 8), 0u);  // nothing beyond the 32-bit value
  EXPECT_EQ(u32At(b, 2052), 4u);
  EXPECT_EQ(u32At(b, 2056), CKA_LABEL);
  EXPECT_EQ(std::string(b.begin() + 2060, b.begin() + 2063), "abc");
  EXPECT_EQ(u32At(b, 2056 + 2052), 3u);
  EXPECT_EQ(u32At(b, 2 * 2056), CKA_PRIVATE_EXPONENT);
  EXPECT_EQ(u32At(b, 2 * 2056 + 2052), 0xFFFFFFFFu);  // -1: unavailable
  EXPECT_EQ(u32At(b, 3 * 2056), CKA_ID);
  EXPECT_EQ(u32At(b, 3 * 2056 + 2052), 0u);
  EXPECT_EQ(u32At(b, 4 * 2056 + 4), 2048u);
  EXPECT_EQ(u32At(b, 4 * 2056 + 2052), 4u);
  for (size_t off = 5 * 2056; off < 65792; off += 4) ASSERT_EQ(u32At(b, off), 0u) << off;
  EXPECT_EQ(u32At(b, 65792), 1u);  // inUse
  EXPECT_EQ(u32At(b, 65796), 5u);  // count
  for (size_t off = 65800; off < 34 * 65800; off += 4) ASSERT_EQ(u32At(b, off), 0u) << off;
  const size_t last = 34 * 65800;
  EXPECT_EQ(u32At(b, last + 65792), 1u);
  EXPECT_EQ(u32At(b, last + 65796), 4u);
  EXPECT_EQ(u32At(b, last + 4), CKO_CERTIFICATE);
}

// Clients pass CK_ULONG values at sizeof(CK_ULONG): what comes back through
// the snapshot is read, compared and found at that size.
TEST(ObjectSnapshot, RoundTripKeepsEveryListWithULongsAtTheirSize) {
  TokenLists lists;
  put(lists, 0, certificate("one"));
  put(lists, 3, privateKey());
  put(lists, 7, rValue());
  // A key handed in by a caller: no generation mechanism, which is
  // CK_UNAVAILABLE_INFORMATION at either width; CKA_AUTH_PIN_FLAGS a CK_FLAGS.
  AttrList imported = privateKey();
  Object::setULong(imported, CKA_KEY_GEN_MECHANISM, CK_UNAVAILABLE_INFORMATION);
  Object::setULong(imported, CKA_AUTH_PIN_FLAGS, 0);
  put(lists, 10, std::move(imported));
  const std::vector<uint8_t> b = image(lists);
  const size_t mechanism = 10 * obj::kObjectStructSize + 3 * obj::kAttrStructSize;
  EXPECT_EQ(u32At(b, mechanism), CKA_KEY_GEN_MECHANISM);
  EXPECT_EQ(u32At(b, mechanism + 4), 0xFFFFFFFFu);
  EXPECT_EQ(u32At(b, mechanism + obj::kAttrLengthOffset), 4u);
  EXPECT_EQ(u32At(b, mechanism + obj::kAttrStructSize + obj::kAttrLengthOffset), 4u);
  TokenLists back;
  Object::fromStruct(back, b.data(), true);
  for (int n = 0; n < obj::kObjectCount; ++n) {
    ASSERT_EQ(static_cast<bool>(back[n]), static_cast<bool>(lists[n])) << n;
    if (!lists[n]) continue;
    ASSERT_EQ(back[n]->size(), lists[n]->size()) << n;
    for (size_t i = 0; i < lists[n]->size(); ++i) {
      const obj::Attribute &a = (*lists[n])[i], &c = (*back[n])[i];
      EXPECT_EQ(c.type, a.type);
      EXPECT_EQ(c.length, a.length);
      EXPECT_EQ(c.value, a.value);
    }
  }
  EXPECT_EQ(ulongOf(*back[0], CKA_CLASS), CKO_CERTIFICATE);
  EXPECT_EQ(ulongOf(*back[3], CKA_KEY_TYPE), CKK_RSA);
  EXPECT_EQ(ulongOf(*back[10], CKA_KEY_GEN_MECHANISM), CK_UNAVAILABLE_INFORMATION);
  EXPECT_EQ(ulongOf(*back[10], CKA_AUTH_PIN_FLAGS), 0u);

  // A class-filtered search as a client makes it.
  CK_OBJECT_CLASS cls = CKO_PRIVATE_KEY;
  CK_ATTRIBUTE byClass{CKA_CLASS, &cls, sizeof cls};
  int found = 0;
  for (const auto& l : back) found += l && Object::isMatch(*l, &byClass, 1) ? 1 : 0;
  EXPECT_EQ(found, 2);
  uint32_t narrow = CKO_PRIVATE_KEY;
  CK_ATTRIBUTE byNarrowClass{CKA_CLASS, &narrow, sizeof narrow};
  EXPECT_FALSE(Object::isMatch(*back[3], &byNarrowClass, 1));
  // Two unavailable attributes are never the same.
  CK_ATTRIBUTE unavailable{CKA_PRIVATE_EXPONENT, nullptr, CK_UNAVAILABLE_INFORMATION};
  EXPECT_FALSE(Object::isMatch(*back[3], &unavailable, 1));
  EXPECT_TRUE(Object::isMatch(*back[3], nullptr, 0));
}

TEST(ObjectSnapshot, AttributeReadsFillWhatTheyCanAndReportTheLastError) {
  AttrList l = privateKey();
  const uint8_t exponent[] = {0x03};
  Object::setAttr(l, CKA_PUBLIC_EXPONENT, 1, exponent);
  Object::setAttr(l, CKA_LABEL, 5, "label");
  {
    CK_ULONG keyType = 0;
    char shortBuffer[2] = {};
    CK_ATTRIBUTE t[] = {{CKA_SUBJECT, nullptr, 0}, {CKA_KEY_TYPE, &keyType, sizeof keyType},
                        {CKA_LABEL, shortBuffer, sizeof shortBuffer}};
    try {
      Object::getAttr(l, t, 3);
      ADD_FAILURE() << "no error thrown";
    } catch (CK_RV rv) {
      EXPECT_EQ(rv, CKR_BUFFER_TOO_SMALL);
    }
    EXPECT_EQ(t[0].ulValueLen, CK_UNAVAILABLE_INFORMATION);
    EXPECT_EQ(t[1].ulValueLen, sizeof(CK_ULONG));
    EXPECT_EQ(keyType, CKK_RSA);
    EXPECT_EQ(t[2].ulValueLen, CK_UNAVAILABLE_INFORMATION);
  }
  {
    CK_ATTRIBUTE t[] = {{CKA_LABEL, nullptr, 0}, {CKA_PRIVATE_EXPONENT, nullptr, 0}};
    Object::getAttr(l, t, 2);  // lengths only: no error
    EXPECT_EQ(t[0].ulValueLen, 5u);
    EXPECT_EQ(t[1].ulValueLen, CK_UNAVAILABLE_INFORMATION);
  }
  {
    uint8_t buffer[16];
    CK_ATTRIBUTE t{CKA_PRIVATE_EXPONENT, buffer, sizeof buffer};
    EXPECT_THROW(Object::getAttr(l, &t, 1), CK_RV);
    EXPECT_EQ(t.ulValueLen, CK_UNAVAILABLE_INFORMATION);
  }
  {
    // The stored exponent, not a fixed 65537.
    uint8_t buffer[8] = {};
    CK_ATTRIBUTE t{CKA_PUBLIC_EXPONENT, buffer, sizeof buffer};
    Object::getAttr(l, &t, 1);
    EXPECT_EQ(t.ulValueLen, 1u);
    EXPECT_EQ(buffer[0], 0x03);
  }
  // A replaced attribute moves to the end.
  Object::setULong(l, CKA_CLASS, CKO_PUBLIC_KEY);
  EXPECT_EQ(l.back().type, CKA_CLASS);
  EXPECT_EQ(std::count_if(l.begin(), l.end(), [](const obj::Attribute& a) { return a.type == CKA_CLASS; }), 1);
}

// What another process of the user may have written into the mapping.
TEST(ObjectSnapshot, HostileRecordsAreTakenAsNoObject) {
  struct Case {
    const char* name;
    uint32_t inUse, count;
    int32_t length;  // of attribute 0
    bool listStays;  // the process's own list at that handle
  } cases[] = {
      {"count 33", 1, 33, 4, false},
      {"count 0xFFFFFFFF", 1, 0xFFFFFFFF, 4, false},
      {"length 4,000", 1, 1, 4000, false},
      {"length 2,049", 1, 1, 2049, false},
      {"length -2", 1, 1, -2, false},
      {"inUse 2 leaves the list alone", 2, 33, 4000, true},
      {"inUse 0 removes it", 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TokenLists lists;
    put(lists, 5, certificate("mine"));
    put(lists, 6, certificate("neighbour"));
    std::vector<uint8_t> b = image(lists);
    const size_t rec = 5 * obj::kObjectStructSize;
    putU32(b, rec + obj::kInUseOffset, c.inUse);
    putU32(b, rec + obj::kCountOffset, c.count);
    putU32(b, rec + obj::kAttrLengthOffset, static_cast<uint32_t>(c.length));
    const size_t before = debugText().size();
    Object::fromStruct(lists, b.data(), true);
    EXPECT_EQ(static_cast<bool>(lists[5]), c.listStays);
    ASSERT_TRUE(lists[6]);
    EXPECT_EQ(lists[6]->size(), 4u);
    const std::string lines = debugText().substr(before);
    const bool refused = c.inUse == 1;
    EXPECT_EQ(lines.find("record 5 refused") != std::string::npos, refused) << lines;
  }
}

// Another process put a different object at a handle this process holds: the
// list becomes that object, without the attributes of the one it replaced
// (which would show in searches, and past 32 would fail every later write).
TEST(ObjectSnapshot, ARecordReplacedByAnotherProcessIsTakenAsItIsNow) {
  struct Case {
    const char* name;
    int mineExtra, otherExtra;  // attributes of types the other object has not, and the reverse
  } cases[] = {
      {"a key where a certificate was", 0, 0},
      {"32 attributes over 24 others", 20, obj::kMaxAttributes - 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TokenLists lists;
    AttrList mine = certificate("mine");
    for (int i = 0; i < c.mineExtra; ++i) Object::setAttr(mine, CKA_VENDOR_DEFINED + i, 1, "m");
    put(lists, 2, std::move(mine));
    TokenLists others;
    AttrList key = privateKey();
    for (int i = 0; i < c.otherExtra; ++i) Object::setAttr(key, CKA_VENDOR_DEFINED + 0x100 + i, 1, "o");
    put(others, 2, std::move(key));
    const std::vector<uint8_t> b = image(others);

    Object::fromStruct(lists, b.data(), true);
    ASSERT_TRUE(lists[2]);
    EXPECT_EQ(lists[2]->size(), others[2]->size());
    EXPECT_EQ(Object::find(*lists[2], CKA_VALUE), nullptr);
    EXPECT_EQ(Object::find(*lists[2], CKA_LABEL), nullptr);
    EXPECT_EQ(ulongOf(*lists[2], CKA_CLASS), CKO_PRIVATE_KEY);
    std::vector<uint8_t> out(obj::kSnapshotSize, 0);
    EXPECT_NO_THROW(Object::toStruct(lists, out.data(), nullptr, Writer::LoggedIn));
    EXPECT_TRUE(out == b);  // written back as it came
  }
}

// The format holds 2,048 value bytes and 32 attributes: a longer certificate
// (the token keeps up to 2,080 bytes) is refused before anything is written.
TEST(ObjectSnapshot, ValuesThatDoNotFitARecordAreRefusedWhenWritten) {
  struct Case {
    const char* name;
    AttrList list;
    bool fits;
  };
  AttrList many;
  for (CK_ULONG t = 0; t < 33; ++t) Object::setAttr(many, CKA_VENDOR_DEFINED + t, 1, "x");
  AttrList wide;
  Object::setULong(wide, CKA_MODULUS_BITS, 0x100000000ul);
  std::vector<Case> cases;
  cases.push_back({"certificate of 2,048 bytes", certificate("c", 2048), true});
  cases.push_back({"certificate of 2,049 bytes", certificate("c", 2049), false});
  cases.push_back({"certificate of 2,080 bytes", certificate("c", 2080), false});
  cases.push_back({"33 attributes", many, false});
  cases.push_back({"a CK_ULONG beyond 32 bits", wide, false});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Object::fitsRecord(c.list), c.fits);
    TokenLists lists;
    put(lists, 0, certificate("kept"));
    put(lists, 2, std::move(c.list));
    std::vector<uint8_t> shared(obj::kSnapshotSize, 0xEE), snapshot(obj::kSnapshotSize);
    if (c.fits) {
      Object::copyOut(lists, snapshot.data(), shared.data(), Writer::LoggedIn);
      EXPECT_EQ(u32At(shared, 2 * obj::kObjectStructSize + obj::kInUseOffset), 1u);
      continue;
    }
    try {
      Object::copyOut(lists, snapshot.data(), shared.data(), Writer::LoggedIn);
      ADD_FAILURE() << "written";
    } catch (CK_RV rv) {
      EXPECT_EQ(rv, CKR_ATTRIBUTE_VALUE_INVALID);
    }
    EXPECT_EQ(std::count(shared.begin(), shared.end(), 0xEE), static_cast<long>(shared.size()));
  }
}

// A process that is not logged in neither sees nor wipes the private keys and
// R values of a logged-in one; the one that logs out takes the R values out.
TEST(ObjectSnapshot, LoginOnlyRecordsBetweenProcesses) {
  TokenLists loggedIn;
  put(loggedIn, 0, certificate("c"));
  put(loggedIn, 1, privateKey());
  put(loggedIn, 2, rValue());
  std::vector<uint8_t> shared = image(loggedIn);

  TokenLists guest;
  Object::fromStruct(guest, shared.data(), false);
  EXPECT_TRUE(guest[0]);
  EXPECT_FALSE(guest[1]);
  EXPECT_FALSE(guest[2]);

  // The guest's rebuild: its public objects only, one changed.
  Object::setAttr(*guest[0], CKA_LABEL, 7, "changed");
  shared = image(guest, &shared, Writer::NotLoggedIn);
  TokenLists again;
  Object::fromStruct(again, shared.data(), true);
  ASSERT_TRUE(again[0] && again[1] && again[2]);
  EXPECT_EQ(std::string(Object::find(*again[0], CKA_LABEL)->value.begin(),
                        Object::find(*again[0], CKA_LABEL)->value.end()),
            "changed");
  EXPECT_EQ(ulongOf(*again[1], CKA_CLASS), CKO_PRIVATE_KEY);

  // Logging out: the R value leaves the image, the key record (no secret in
  // it) stays for the logged-in processes.
  TokenLists leaving;
  Object::fromStruct(leaving, shared.data(), true);
  leaving[2].reset();
  shared = image(leaving, &shared, Writer::LoggingOut);
  EXPECT_EQ(u32At(shared, 2 * obj::kObjectStructSize + obj::kInUseOffset), 0u);
  const std::vector<uint8_t> r(20, 0x5A);
  EXPECT_EQ(std::search(shared.begin(), shared.end(), r.begin(), r.end()), shared.end());
  EXPECT_EQ(u32At(shared, 1 * obj::kObjectStructSize + obj::kInUseOffset), 1u);

  // A guest that no longer holds any object of the key index (it destroyed
  // the certificate, or its rebuild found the index gone from the token)
  // takes the index's login-only records with it.
  TokenLists emptied;
  Object::fromStruct(emptied, shared.data(), false);
  emptied[0].reset();
  const std::vector<uint8_t> withoutIndex = image(emptied, &shared, Writer::NotLoggedIn);
  EXPECT_EQ(u32At(withoutIndex, 1 * obj::kObjectStructSize + obj::kInUseOffset), 0u);

  // A logged-in writer writes exactly its lists.
  TokenLists owner;
  put(owner, 0, certificate("c"));
  shared = image(owner, &shared, Writer::LoggedIn);
  EXPECT_EQ(u32At(shared, 1 * obj::kObjectStructSize + obj::kInUseOffset), 0u);
}

// Two processes on the one mapping, each copy under the module mutex.
TEST(ObjectSnapshot, TwoProcessesSeeEachOthersChanges) {
  auto view = qeln::module::initSharedMemory();
  ASSERT_TRUE(view);
  auto* shared = static_cast<uint8_t*>(view->data());
  qeln::module::MutexWin32 mutex;
  std::vector<uint8_t> snapshot(obj::kSnapshotSize);

  // Child: adds a certificate at handle 4 and changes the label of handle 1.
  auto child = [](const char* expectLabel, const char* newLabel) -> int {
    auto childView = qeln::module::initSharedMemory();
    if (!childView) return 10;
    qeln::module::MutexWin32 childMutex;
    std::vector<uint8_t> buffer(obj::kSnapshotSize);
    TokenLists lists;
    if (childMutex.lock() != 0) return 11;
    auto* mem = static_cast<uint8_t*>(childView->data());
    Object::copyIn(lists, buffer.data(), mem, false);
    int status = 0;
    const obj::Attribute* label = lists[0] ? Object::find(*lists[0], CKA_LABEL) : nullptr;
    if (label == nullptr || std::string(label->value.begin(), label->value.end()) != expectLabel) status = 12;
    if (status == 0) {
      Object::setAttr(*lists[0], CKA_LABEL, strlen(newLabel), newLabel);
      put(lists, 3, certificate("from the child"));
      Object::copyOut(lists, buffer.data(), mem, Writer::NotLoggedIn);
    }
    childMutex.unLock();
    return status;
  };

  TokenLists lists;
  put(lists, 0, certificate("parent"));
  ASSERT_EQ(mutex.lock(), 0);
  Object::copyOut(lists, snapshot.data(), shared, Writer::LoggedIn);
  mutex.unLock();

  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) _exit(child("parent", "child"));
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  ASSERT_EQ(mutex.lock(), 0);
  Object::copyIn(lists, snapshot.data(), shared, true);
  mutex.unLock();
  ASSERT_TRUE(lists[0] && lists[3]);
  const obj::Attribute* label = Object::find(*lists[0], CKA_LABEL);
  EXPECT_EQ(std::string(label->value.begin(), label->value.end()), "child");
  EXPECT_EQ(ulongOf(*lists[3], CKA_CLASS), CKO_CERTIFICATE);
}

}  // namespace
