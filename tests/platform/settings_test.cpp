/*
 * Covers how settings come together: defaults first, then the settings file, then environment
 * variables on top. parseSettings is tested directly on text, while the fixture's tests change the
 * file or the environment, call reloadSettingsForTest and then look at settings(). Input that is
 * refused leaves the value beneath it in force and puts a reason in the problem text.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "platform/settings.h"

namespace {

TEST(Settings, DefaultsAreDocumentedValues) {
  plat::Settings s = plat::defaultSettings();
  EXPECT_EQ(s.resetPin, "47120359");
  EXPECT_EQ(s.sensorUserId.size(), 5u);
  EXPECT_EQ(s.sensorUserId, s.sensorPassword);
  EXPECT_EQ(std::string(s.controlMasterKey.begin(), s.controlMasterKey.end()), "LUMORA-CTRL-MK01");
}

// Lengths and character sets are checked for each key. For example, pbe_fixed_iv takes 16 digits
// and is refused with 15, with 17, or with letters among 16 characters, while control_filler may
// have spaces between its hex pairs.
TEST(Settings, ParsesLinesAndRejectsBadOnesWhole) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"# comment\n\nreset_pin = 12345678\n", true},
      {"sensor_login = abcde\n", true},
      {"control_master_key = 00112233445566778899AABBCCDDEEFF\n", true},
      {"control_filler = 00 11 22 33 44 55 66 77 88 99 aa bb cc dd ee ff\n", true},
      {"pbe_fixed_iv = 9876543210987654\n", true},
      {"reset_pin = 1234\n", false},
      {"pbe_fixed_iv = 987654321098765\n", false},
      {"pbe_fixed_iv = 98765432109876543\n", false},
      {"pbe_fixed_iv = 98765432109876AB\n", false},
      {"reset_pin = 1234567a\n", false},
      {"control_master_key = 0011\n", false},
      {"directory_master_key = zz112233445566778899AABBCCDDEEFF\n", false},
      {"sensor_user_id = 0123456789abcdefX\n", false},
      {"cmp_request_prefix = AB\ncmp_mac_prefix = 0123456789\n", true},
      {"cmp_encrypted_value_iv = 12345678\ncmp_identity_number = 9876543210123\n", true},
      {"cmp_request_prefix = A1\n", false},
      {"cmp_mac_prefix = short\n", false},
      {"cmp_encrypted_value_iv = 1234567x\n", false},
      {"cmp_identity_number = 123456123456\n", false},
      {"unknown = 1\n", false},
      {"no equals sign\n", false},
  };
  for (const auto& c : cases) {
    // Each case starts from fresh defaults, so a value accepted by an earlier case cannot hide a
    // change made by a refused one.
    plat::Settings s = plat::defaultSettings();
    std::string problem;
    EXPECT_EQ(plat::parseSettings(c.text, s, &problem), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_FALSE(problem.empty());
      EXPECT_EQ(s.resetPin, "47120359") << "a bad file changes nothing";
    }
  }
  plat::Settings s = plat::defaultSettings();
  // The second line has no spaces around its equals sign and no newline at the end, and the
  // problem pointer is null; all three are accepted. The last hex pair, FF, lands at index 15.
  ASSERT_TRUE(plat::parseSettings("control_master_key = 00112233445566778899AABBCCDDEEFF\nsensor_login=abcde", s, nullptr));
  EXPECT_EQ(s.controlMasterKey[15], 0xFF);
  EXPECT_EQ(s.sensorPassword, "abcde");
}

// Points the settings path at a temporary directory of its own. The file exists only once a test
// calls write().
class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/lumora_settingsXXXXXX";
    dir_ = mkdtemp(tmpl);
    path_ = dir_ + "/settings.conf";
    setenv("LUMORA_SETTINGS", path_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("LUMORA_SETTINGS");
    unsetenv("LUMORA_RESET_PIN");
    remove(path_.c_str());
    rmdir(dir_.c_str());
    // The reload comes last, after the variables and the file are gone, so that later tests do not
    // inherit this test's values.
    plat::reloadSettingsForTest();
  }
  void write(const std::string& text, mode_t mode) {
    std::ofstream(path_) << text;
    // The stream creates the file under the umask; chmod then sets the mode the test asked for.
    chmod(path_.c_str(), mode);
  }
  std::string dir_, path_;
};

TEST_F(SettingsFile, FileThenEnvironmentOverride) {
  write("reset_pin = 11112222\nsensor_login = zyxwv\n", 0600);
  plat::reloadSettingsForTest();
  EXPECT_EQ(plat::settings().resetPin, "11112222");
  EXPECT_EQ(plat::settings().sensorUserId, "zyxwv");
  EXPECT_TRUE(plat::settingsProblem().empty());
  setenv("LUMORA_RESET_PIN", "33334444", 1);
  plat::reloadSettingsForTest();
  EXPECT_EQ(plat::settings().resetPin, "33334444");
}

TEST_F(SettingsFile, FileWritableByOthersIsRefused) {
  write("reset_pin = 11112222\n", 0666);
  chmod(path_.c_str(), 0666);
  plat::reloadSettingsForTest();
  // The line itself is valid, so the default PIN here shows that the file was refused for its
  // mode.
  EXPECT_EQ(plat::settings().resetPin, "47120359");
  EXPECT_NE(plat::settingsProblem().find("writable by others"), std::string::npos);
}

TEST_F(SettingsFile, BadEnvironmentValueIsIgnoredWithAReason) {
  // No file is written in this test, so the rejected two-digit value falls back to the default
  // PIN.
  setenv("LUMORA_RESET_PIN", "12", 1);
  plat::reloadSettingsForTest();
  EXPECT_EQ(plat::settings().resetPin, "47120359");
  EXPECT_NE(plat::settingsProblem().find("LUMORA_RESET_PIN"), std::string::npos);
}

}  // namespace
