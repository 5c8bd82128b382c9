// The values the system keeps as settings, shared by the host code and the
// token emulator so both sides agree. Built-in defaults, overridden by the
// settings file and then by environment variables (see the README).
#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace plat {

using Key16 = std::array<uint8_t, 16>;

struct Settings {
  std::string sensorUserId;    // sensor login: user id and password are
  std::string sensorPassword;  // the same five-letter text by default
  std::string resetPin;        // 8 ASCII digits installed by a token reset
  Key16 controlMasterKey{};    // token control: authentication master key M
  Key16 controlFiller{};       // token control: filler F
  Key16 directoryMasterKey{};  // user directory channel master key
  std::string pbeFixedIv;      // the KISA SEED PBE (type 1) IV: 16 ASCII digits
  // CMP client: placeholders until a deployment sets its authority's values.
  std::string cmpRequestPrefix;       // 2 letters before "_NEW" / "_UPDATE" in the general message
  std::string cmpMacPrefix;           // 10 ASCII bytes hashed in front of the MAC secret
  std::string cmpEncryptedValueIv;    // 8 ASCII digits: IV of encrypted certificates
  std::string cmpIdentityNumber;      // 13 digits in every request's identity hash
};

// Read once per process; thread-safe.
const Settings& settings();

// The settings file in use ($LUMORA_SETTINGS, else
// $HOME/.config/lumora/settings.conf).
std::string settingsFilePath();

// Why the settings file was not used, empty when it was or when none exists.
const std::string& settingsProblem();

// Parses settings text over `base` (tests and the loader share it); returns
// false with `problem` filled on a malformed line.
bool parseSettings(const std::string& text, Settings& base, std::string* problem);

// The built-in defaults.
Settings defaultSettings();

// Reloads from file and environment (tests that change them).
void reloadSettingsForTest();

}  // namespace plat
