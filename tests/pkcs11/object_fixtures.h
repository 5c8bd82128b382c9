// The token object tests' common ground: the emulated token loaded with the
// keys and certificates of fixtures/make_object_certs.sh (made by openssl),
// openssl's reading of them, the card's state read back, and attribute
// lists read as a client reads them.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "core_over_emulator.h"
#include "emulator/card/hex.h"
#include "object/object.h"

namespace pkcs11_test {

inline std::string objectFixture(const std::string& file) { return std::string(OBJECT_CERTS) + "/" + file; }
inline emu::Bytes fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// A fixture's text file (hex), without its line end.
inline std::string fixtureText(const std::string& file) {
  std::ifstream in(objectFixture(file));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}
inline emu::Bytes certificateOf(const std::string& name) { return fileBytes(objectFixture(name + ".der")); }
inline emu::Bytes withoutLeadingZeros(emu::Bytes b) {
  size_t zeros = 0;
  while (zeros + 1 < b.size() && b[zeros] == 0) ++zeros;
  b.erase(b.begin(), b.begin() + static_cast<long>(zeros));
  return b;
}
// One component of an RSA fixture key as `openssl rsa -text` printed it
// (modulus, publicExponent, prime1, prime2, exponent1, exponent2,
// coefficient).
inline emu::Bytes rsaPart(const std::string& name, const std::string& part) {
  std::ifstream in(objectFixture(name + ".rsa"));
  for (std::string key, value; in >> key >> value;)
    if (key == part) return emu::fromHex(value);
  ADD_FAILURE() << name << ".rsa has no " << part;
  return {};
}

// An attribute's value as a client reads it; empty when absent.
inline emu::Bytes valueOf(const qeln::object::AttrList& list, CK_ATTRIBUTE_TYPE type) {
  const qeln::object::Attribute* a = qeln::object::Object::find(list, type);
  if (a == nullptr || !a->available()) return {};
  return {a->value.begin(), a->value.end()};
}
inline bool has(const qeln::object::AttrList& list, CK_ATTRIBUTE_TYPE type) {
  return qeln::object::Object::find(list, type) != nullptr;
}
inline CK_ULONG ulongOf(const qeln::object::AttrList& list, CK_ATTRIBUTE_TYPE type) {
  CK_ULONG v = ~CK_ULONG{0};
  EXPECT_TRUE(qeln::object::Object::getULong(list, type, &v)) << "attribute 0x" << std::hex << type;
  return v;
}
inline bool flagOf(const qeln::object::AttrList& list, CK_ATTRIBUTE_TYPE type) {
  const emu::Bytes v = valueOf(list, type);
  EXPECT_EQ(v.size(), 1u) << "attribute 0x" << std::hex << type;
  return v.size() == 1 && v[0] != 0;
}

class ObjectsOverEmulator : public CoreOverEmulator {
 protected:
  // Pre-loads key index `slot` of the card with a fixture's key, its
  // certificate (or `certificate` when given) and an R value.
  void loadSlot(int slot, const std::string& name, const std::string& rHex = "",
                const emu::Bytes& certificate = {}) {
    nlohmann::json request = {{"cmd", "load-slot"}, {"slot", slot}};
    request["certificate"] = emu::toHex(certificate.empty() ? certificateOf(name) : certificate);
    if (!name.empty()) request["key"] = emu::toHex(fileBytes(objectFixture(name + ".key")));
    if (!rHex.empty()) request["r"] = rHex;
    emu->ctl({"card", "0", request.dump()});
  }
  nlohmann::json cardState() const {
    return nlohmann::json::parse(emu->ctl({"card", "0", R"({"cmd":"state"})"}));
  }
  nlohmann::json slotState(int slot) const { return cardState()["slots"][slot]; }
  // The fingerprint step, then (when asked) the PIN login.
  void connect(bool login) {
    presentFinger("aaa");
    ASSERT_EQ(rvOf([&] { token().openSession(); }), CKR_OK);
    if (login) {
      ASSERT_EQ(rvOf([&] { token().login(bytes(resetPin()), resetPin().size()); }), CKR_OK);
    }
  }
};

}  // namespace pkcs11_test
