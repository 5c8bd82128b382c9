// The session objects of a process on what clients hand them: a run of
// creations, attribute reads and changes, destructions, searches and session
// closes, in two sessions, with templates made of the input.
//
// Input: a run of steps, each a byte that picks the step (mod 6) and the
// session (bit 7), a byte that picks a handle (mod 72), and a template: a
// count byte (mod 6), then per attribute a byte picking its type and a
// 2-byte little-endian length with that many value bytes (0xFFFF is a null
// value of length 8).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "base/toolkit_bridge.h"
#include "fuzz_reader.h"
#include "service/object_finder.h"
#include "session/session.h"
#include "session/session_objects.h"

namespace {

using fuzz::Reader;

constexpr CK_ATTRIBUTE_TYPE kTypes[] = {CKA_CLASS,   CKA_TOKEN,    CKA_ID,          CKA_LABEL,
                                        CKA_VALUE,   CKA_MODULUS,  CKA_MODULUS_BITS, CKA_PUBLIC_EXPONENT,
                                        CKA_PRIME_1, CKA_TRUSTED,  CKA_PRIVATE,     CKA_COEFFICIENT};

// A template read from the input; the values live as long as it does.
struct Template {
  std::vector<CK_ATTRIBUTE> attrs;
  std::vector<std::vector<uint8_t>> values;
  explicit Template(Reader& in) {
    uint8_t count = 0;
    if (!in.take(&count, 1)) return;
    count %= 6;
    values.reserve(count);
    for (uint8_t i = 0; i < count; ++i) {
      uint8_t head[3];
      if (!in.take(head, sizeof head)) break;
      const CK_ATTRIBUTE_TYPE type = kTypes[head[0] % (sizeof kTypes / sizeof kTypes[0])];
      const size_t length = head[1] | head[2] << 8;
      if (length == 0xFFFF) {
        attrs.push_back({type, nullptr, 8});
        continue;
      }
      std::vector<uint8_t>& v = values.emplace_back(length);
      if (!in.take(v.data(), v.size())) break;
      attrs.push_back({type, v.data(), v.size()});
    }
  }
  CK_ATTRIBUTE* data() { return attrs.empty() ? nullptr : attrs.data(); }
  CK_ULONG size() const { return attrs.size(); }
};

template <typename Call>
void quietly(Call&& call) {
  try {
    call();
  } catch (CK_RV) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    qeln::base::toolkitStartup();  // certificates decode through the toolkit
    return true;
  }();
  (void)started;
  Reader in{data, size};
  std::unique_ptr<qeln::session::Session> sessions[2] = {
      std::make_unique<qeln::session::Session>(1, CKF_SERIAL_SESSION | CKF_RW_SESSION),
      std::make_unique<qeln::session::Session>(1, CKF_SERIAL_SESSION)};
  uint8_t head[2];
  while (in.take(head, sizeof head)) {
    std::unique_ptr<qeln::session::Session>& s = sessions[head[0] >> 7];
    if (!s) s = std::make_unique<qeln::session::Session>(1, CKF_SERIAL_SESSION);
    const CK_OBJECT_HANDLE h = head[1] % 72;
    Template t(in);
    switch (head[0] % 6) {
      case 0:
        quietly([&] { s->createObject(t.data(), t.size()); });
        break;
      case 1: {
        // Reads into buffers of the lengths the template asked for.
        std::vector<std::vector<uint8_t>> out;
        for (CK_ATTRIBUTE& a : t.attrs) {
          if (a.pValue == nullptr) continue;
          a.pValue = out.emplace_back(a.ulValueLen).data();
        }
        quietly([&] { s->getAttrs(h, t.data(), t.size()); });
        break;
      }
      case 2:
        quietly([&] { s->setAttrs(h, t.data(), t.size()); });
        break;
      case 3:
        quietly([&] { s->destroyObject(h); });
        break;
      case 4: {
        qeln::service::ObjectFinder finder;
        quietly([&] {
          finder.setAttrTemplate(t.data(), t.size());
          CK_OBJECT_HANDLE found[3];
          while (finder.find(nullptr, 1 + h % 3, found) > 0) {
          }
        });
        break;
      }
      default:
        s.reset();  // a close: its objects go
        break;
    }
  }
  for (auto& s : sessions) s.reset();
  qeln::session::SessionObjects::instance().clear();
  return 0;
}
