// A key index of the emulated card loaded with one of the object tests'
// openssl fixtures (make_object_certs.sh): its certificate, and its private
// key when asked.
#pragma once
#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "emulator/card/hex.h"
#include "tests/support/emulator_fixture.h"

namespace pkcs11_test {

inline std::string readFixture(const std::string& dir, const std::string& file) {
  std::ifstream in(dir + "/" + file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void loadCardSlot(const lumora::test::EmulatorFixture& emu, const std::string& dir, int slot,
                         const std::string& name, bool withKey) {
  auto hexOf = [](const std::string& bytes) {
    return emu::toHex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  };
  nlohmann::json request = {{"cmd", "load-slot"}, {"slot", slot}};
  if (withKey) request["key"] = hexOf(readFixture(dir, name + ".key"));
  request["certificate"] = hexOf(readFixture(dir, name + ".der"));
  emu.ctl({"card", "0", request.dump()});
}

// A fixture's subject key identifier (lower-case hex), as openssl printed it.
inline std::string fixtureKeyId(const std::string& dir, const std::string& name) {
  std::string text = readFixture(dir, name + ".ski");
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// The certificate length the card holds at each key index, as "L0 L1 ...".
inline std::string cardCertificateLengths(const lumora::test::EmulatorFixture& emu) {
  const nlohmann::json state = nlohmann::json::parse(emu.ctl({"card", "0", "{\"cmd\":\"state\"}"}));
  std::string lengths;
  for (const auto& slot : state.at("slots")) lengths += (lengths.empty() ? "" : " ") + slot.at("certLength").dump();
  return lengths;
}

}  // namespace pkcs11_test
