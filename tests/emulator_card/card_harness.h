// A card in-process with helpers that speak hex, for the tables of
// APDU -> response cases.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "emulator/card/card.h"

namespace cardtest {

using Bytes = std::vector<uint8_t>;

Bytes hex(const std::string& text);
std::string hex(const Bytes& bytes);
// The status word of a response, "9000".
std::string sw(const Bytes& response);
Bytes payload(const Bytes& response);

// One row of a table: an APDU in hex and the whole expected response in hex
// (data and SW); a two-byte expectation checks the SW alone.
struct Case {
  const char* name;
  const char* apdu;
  const char* expected;
};

class CardTest : public ::testing::Test {
 protected:
  Bytes send(const std::string& apdu) { return card.transmit(hex(apdu)); }
  std::string swOf(const std::string& apdu) { return sw(send(apdu)); }
  void control(const nlohmann::json& request) {
    const auto answer = card.control(request);
    ASSERT_TRUE(answer.value("ok", false)) << answer.dump();
  }
  void direct() { control({{"cmd", "set-reply-mode"}, {"mode", "direct"}}); }
  // Selects the token applet in direct mode and returns the FCI.
  Bytes selectToken();
  void selectInfo();
  void verifyResetPin();
  nlohmann::json state() { return card.control({{"cmd", "state"}}); }
  // Runs each row; expected is compared with the whole response.
  void runTable(const std::vector<Case>& table);

  emu::Card card;
};

}  // namespace cardtest
