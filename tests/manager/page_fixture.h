// The manager's pages against a fresh emulated token: the program's
// controller on device 0, a scripted form view that the page writes to, and
// read-backs of the card and the sensor.
#pragma once
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/controller/ctrl_orvane_sensor.h"
#include "manager/page.h"
#include "manager/fingerprint_login.h"
#include "tests/support/emulator_fixture.h"
#include "ui/scripted_form_view.h"

namespace manager::test {

inline constexpr unsigned kPageClockSpeedup = 50;

// A fingerprint login that answers as told and counts its uses.
struct ScriptedLogin {
  bool answer = true;
  int bound = 0;
  int logins = 0;

  FingerprintLoginBinder binder() {
    return [this]() -> std::unique_ptr<FingerprintLogin> {
      struct Binding final : FingerprintLogin {
        explicit Binding(ScriptedLogin& owner) : owner(owner) {}
        bool LoginWithFingerprint(CCtrlOrvaneSensor* controller) override {
          ++owner.logins;
          return controller != nullptr && owner.answer;
        }
        ScriptedLogin& owner;
      };
      ++bound;
      return std::make_unique<Binding>(*this);
    };
  }
};

// The status word the card gives to VERIFY of `pin` through the program's
// controller (a wrong one costs a try).
inline uint16_t verifyOnCard(CCtrlOrvaneSensor& controller, const std::string& pin) {
  controller.selectApplet();
  std::vector<uint8_t> apdu = {0x00, 0x20, 0x00, 0x01, static_cast<uint8_t>(pin.size())};
  apdu.insert(apdu.end(), pin.begin(), pin.end());
  uint8_t reply[8] = {};
  int length = sizeof reply;
  uint16_t sw = 0;
  EXPECT_EQ(controller.TK_Tranceive(apdu.data(), static_cast<int>(apdu.size()), reply, &length, &sw), 0);
  return sw;
}

class PageTest : public ::testing::Test {
 protected:
  // The token with or without the information applet, and the program's
  // controller on it (its mode decided by the probe, as the main dialog does).
  std::unique_ptr<CCtrlOrvaneSensor> openController(bool infoApplet) {
    emu_.ctl({"card", "0", std::string(R"({"cmd":"configure","infoApplet":)") + (infoApplet ? "true" : "false") + "}"});
    auto controller = std::make_unique<CCtrlOrvaneSensor>();
    EXPECT_TRUE(controller->isOpened());
    controller->ProbeTokenInfoApplet();
    EXPECT_EQ(controller->m_bTokenInfoMode, infoApplet ? 1 : 0);
    return controller;
  }

  void show(Page& page, CCtrlOrvaneSensor* controller) {
    page.SetController(controller);
    page.attach(&view_);
  }

  nlohmann::json cardState() const {
    return nlohmann::json::parse(emu_.ctl({"card", "0", R"({"cmd":"state"})"}));
  }
  nlohmann::json sensorStatus() const { return nlohmann::json::parse(emu_.ctl({"status"}))[0]; }
  int templatesOnSensor() const { return sensorStatus()["templates"].get<int>(); }

  // The command lines of the card in the trace since the last clear.
  std::string cardTrace() const { return emu_.traceText(); }

  lumora::test::EmulatorFixture emu_{lumora::test::EmulatorFixture::Options{kPageClockSpeedup}};
  ui::ScriptedFormView view_{kPageClockSpeedup};
};

}  // namespace manager::test
