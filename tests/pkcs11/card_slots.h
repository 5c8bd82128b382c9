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

}  // namespace pkcs11_test
