// The library in-process against the emulator's secure element: one token,
// configured, listed and connected without the fingerprint step. Every APDU
// the library sends is kept, and a test may rewrite the card's replies.
#pragma once
#include <gtest/gtest.h>

#include <functional>

#include "emulator/card/card.h"
#include "library_fixture.h"
#include "platform/settings.h"
#include "tokenctl/control_api.h"
#include "tokenctl/s_result.h"

namespace tokenctl2_test {

using tokenctl_test::Bytes;

class CardTest : public tokenctl_test::FakeTokenTest {
 protected:
  // Configures the card (cipherId, statusByte, replyMode, ...), lists and
  // connects it.
  void open(const nlohmann::json& settings = nlohmann::json::object()) {
    nlohmann::json request = settings;
    request["cmd"] = "configure";
    ASSERT_TRUE(card.control(request).contains("ok")) << card.control(request).dump();
    tokenctl_test::installEndpoints({[this](const Bytes& apdu) {
      sent.push_back(apdu);
      Bytes reply = card.transmit(apdu);
      return rewrite ? rewrite(apdu, reply) : reply;
    }});
    int32_t length = 256;
    std::vector<char> names(256);
    ASSERT_EQ(S_GetTokenList(names.data(), &length), 0);
    ASSERT_EQ(S_OpenSession(static_cast<int32_t>(0x80000000u)), 0);
    sent.clear();
  }

  void login() {
    const std::string& pin = plat::settings().resetPin;
    ASSERT_EQ(S_Login(0, reinterpret_cast<const uint8_t*>(pin.data()), static_cast<int32_t>(pin.size())), 0);
  }

  // APDUs sent with this CLA and INS since open() (or the last clear).
  int sentCount(uint8_t cla, uint8_t ins) const {
    int n = 0;
    for (const Bytes& apdu : sent) n += apdu.size() >= 2 && apdu[0] == cla && apdu[1] == ins;
    return n;
  }

  nlohmann::json control(nlohmann::json request) { return card.control(request); }
  nlohmann::json state() { return card.control({{"cmd", "state"}}); }

  emu::Card card;
  std::vector<Bytes> sent;
  std::function<Bytes(const Bytes& apdu, const Bytes& reply)> rewrite;
};

}  // namespace tokenctl2_test
