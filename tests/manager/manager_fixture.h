// The emulated token for the tests of the manager's pages: the program's
// controller and the user API library (loaded from the output folder, its
// fingerprint prompt on the scripted view) on one fast clock, a known
// directory, and the card's directory read back.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "emulator/card/hex.h"
#include "manager/token_api.h"
#include "tests/support/emulator_fixture.h"
#include "tests/support/finger_enrolment.h"
#include "ui/scripted_form_view.h"

namespace manager_test {

// The user API reads the speed-up when it is loaded; the controller's
// clock is set by the scripted view. The prompt's limit stays below the
// device's capture time-out on a loaded machine.
inline constexpr unsigned kSpeedup = 10;

// Business entry 1234567890 with both keys; person 1 (identity number
// 111111...) holds the fingers of slots 0 and 5 and two keys, person 2 one
// finger (slot 7) and one key, person 3 is not loaded. Bytes 76..79 are not
// part of the record.
inline std::vector<uint8_t> knownDirectory() {
  std::vector<uint8_t> d(80, '0');
  d[0] = 'O';
  const std::string business = "1234567890";
  std::copy(business.begin(), business.end(), d.begin() + 1);
  d[11] = 0;
  d[12] = 1;
  auto person = [&](int k, const std::string& idn, uint8_t signKey, uint8_t encKey, std::vector<uint8_t> fingers) {
    auto e = d.begin() + 16 + 20 * k;
    e[0] = 'O';
    std::copy(idn.begin(), idn.end(), e + 1);
    e[14] = signKey;
    e[15] = encKey;
    std::copy(fingers.begin(), fingers.end(), e + 16);
  };
  person(0, "1111112345678", 2, 3, {0, 5});
  person(1, "9001011234567", 4, '0', {7});
  std::fill(d.begin() + 76, d.end(), 0x55);
  return d;
}

class ManagerToken : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("LUMORA_CLOCK_SPEEDUP", std::to_string(kSpeedup).c_str(), 1);
    setenv("LUMORA_UI", "scripted", 1);
    manager::setTokenApiFolder(getenv("LUMORA_OUT"));
  }
  void SetUp() override {
    const std::string script = emu_.directory() + "/ui-script";
    std::ofstream{script};
    setenv("LUMORA_UI_SCRIPT", script.c_str(), 1);
    setenv("LUMORA_UI_RECORD", (emu_.directory() + "/ui-record").c_str(), 1);
  }

  void loadDirectory(const std::vector<uint8_t>& plain) const {
    emu_.ctl({"card", "0", R"({"cmd":"configure","csn":"0102030405060708","directory":")" +
                               emu::toHex(plain.data(), plain.size()) + "\"}"});
  }
  std::vector<uint8_t> cardDirectory() const {
    const auto state = nlohmann::json::parse(emu_.ctl({"card", "0", R"({"cmd":"state"})"}));
    return emu::fromHex(state["directory"].get<std::string>());
  }
  size_t closesSent() const {
    const std::string trace = emu_.traceText();
    size_t count = 0;
    for (size_t at = trace.find("card apdu > FE660001025256"); at != std::string::npos;
         at = trace.find("card apdu > FE660001025256", at + 1))
      ++count;
    return count;
  }

  lumora::test::EmulatorFixture emu_{lumora::test::EmulatorFixture::Options{kSpeedup}};
  ui::ScriptedFormView view_{kSpeedup};
};

}  // namespace manager_test
