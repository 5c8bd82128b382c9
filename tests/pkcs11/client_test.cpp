// Real PKCS#11 clients against the emulated token, through the built module,
// the token control library and hidapi's API.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/pkcs11/client_tools.h"
#include "tests/support/emulator_fixture.h"

namespace {

namespace fs = std::filesystem;

using pkcs11_test::pkcs11Tool;
using pkcs11_test::ToolRun;

// Each test starts pkcs11-tool as a separate process, which loads the module anew and inherits
// this process's environment. Setting HOME here is therefore enough to redirect the module's log.
// The emulator is a member, so it is already running when SetUp asks for its directory.
class Pkcs11Client : public ::testing::Test {
 protected:
  void SetUp() override {
    // The module writes its log below $HOME: keep it in the test's folder.
    home_ = emu_.directory() + "/home";
    fs::create_directories(home_);
    // Copied into a string before setenv, which may invalidate the pointer getenv returned.
    oldHome_ = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", home_.c_str(), 1);
  }
  void TearDown() override { setenv("HOME", oldHome_.c_str(), 1); }

  lumora::test::EmulatorFixture emu_;
  std::string home_, oldHome_;
};

TEST_F(Pkcs11Client, ListsThePluggedTokenItsInformationAndMechanisms) {
  ToolRun info = pkcs11Tool("--show-info");
  ASSERT_EQ(info.status, 0) << info.output;
  EXPECT_NE(info.output.find("Manufacturer     ORVANEID"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("Lumora Token PKCS#11 Library (ver 2.0)"), std::string::npos) << info.output;

  ToolRun slots = pkcs11Tool("--list-slots");
  ASSERT_EQ(slots.status, 0) << slots.output;
  EXPECT_NE(slots.output.find("(0x1): LumoraToken10 1"), std::string::npos) << slots.output;
  EXPECT_NE(slots.output.find("token label        : LumoraToken"), std::string::npos) << slots.output;
  // The card serial number as 16 upper-case hex digits.
  size_t serial = slots.output.find("serial num         : ");
  ASSERT_NE(serial, std::string::npos) << slots.output;
  // The label searched for is 21 characters long, so the digits start at serial + 21. A serial
  // shorter than 16 characters would bring the line end into the substring and fail the digit
  // check below.
  std::string digits = slots.output.substr(serial + 21, 16);
  EXPECT_EQ(digits.find_first_not_of("0123456789ABCDEF"), std::string::npos) << digits;

  ToolRun mechanisms = pkcs11Tool("--list-mechanisms");
  ASSERT_EQ(mechanisms.status, 0) << mechanisms.output;
  EXPECT_NE(mechanisms.output.find("RSA-PKCS, keySize={1024,2048}, hw, decrypt, sign"), std::string::npos)
      << mechanisms.output;
  EXPECT_NE(mechanisms.output.find("RSA-PKCS-KEY-PAIR-GEN, keySize={1024,2048}, hw, generate_key_pair"),
            std::string::npos)
      << mechanisms.output;

  // This option lists only slots that hold a token, so the name appearing here shows that the slot
  // reports its token as present.
  ToolRun tokens = pkcs11Tool("--list-token-slots");
  ASSERT_EQ(tokens.status, 0) << tokens.output;
  EXPECT_NE(tokens.output.find("LumoraToken10 1"), std::string::npos) << tokens.output;
}

TEST_F(Pkcs11Client, UnpluggedTokenLeavesTheDummySlot) {
  // Unplugged before the first client starts, so the module never sees the token in either run.
  emu_.ctl({"unplug", "0"});
  ToolRun slots = pkcs11Tool("--list-slots");
  ASSERT_EQ(slots.status, 0) << slots.output;
  EXPECT_NE(slots.output.find("(0x1): LumoraToken10 1"), std::string::npos) << slots.output;
  EXPECT_NE(slots.output.find("(empty)"), std::string::npos) << slots.output;
  // The dummy slot holds no token, so the slot is named.
  ToolRun mechanisms = pkcs11Tool("--slot 1 --list-mechanisms");
  // The mechanism list has to come back even though the slot is empty, so it cannot depend on a
  // connected token.
  EXPECT_EQ(mechanisms.status, 0) << mechanisms.output;
  EXPECT_NE(mechanisms.output.find("RSA-PKCS"), std::string::npos) << mechanisms.output;
}

}  // namespace
