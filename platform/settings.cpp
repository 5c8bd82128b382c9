/*
 * Keeps one process-wide set of settings and fills it in layers. settings() runs load on first
 * use, under the mutex in Store: defaults first, then the settings file, then environment
 * variables, so a later layer wins. File lines and variables both end in apply, which checks a
 * value before storing it. A file is taken whole or not at all, whereas a bad variable is skipped
 * by itself and the others still count. Problems go to stderr and into Store.
 */
#include "settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "paths.h"

namespace plat {

namespace {

constexpr const char* kDefaultSensorLogin = "orvan";
constexpr const char* kDefaultResetPin = "47120359";
// A placeholder: a deployment sets the IV its scheme's documents use.
constexpr const char* kDefaultPbeFixedIv = "0123456789012345";

// The array type takes only literals of exactly 16 characters plus the closing zero byte, so a key
// of the wrong length does not compile.
Key16 textKey(const char (&text)[17]) {
  Key16 k{};
  for (size_t i = 0; i < 16; ++i) k[i] = static_cast<uint8_t>(text[i]);
  return k;
}

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Blanks and colons between digits are skipped, so "00:1f ..." is fine as long as 32 digits
// remain. out is written only after all 16 bytes have parsed.
bool parseKey(const std::string& hex, Key16& out) {
  std::string digits;
  for (char c : hex)
    if (c != ' ' && c != ':') digits += c;
  if (digits.size() != 32) return false;
  Key16 k{};
  for (size_t i = 0; i < 16; ++i) {
    char* end = nullptr;
    // Byte i comes from digits 2i and 2i + 1: "1f" at the front makes k[0] 31.
    std::string byte = digits.substr(2 * i, 2);
    // strtoul would also accept a sign, as in "+f", so both characters are checked first.
    if (!isxdigit(static_cast<unsigned char>(byte[0])) || !isxdigit(static_cast<unsigned char>(byte[1])))
      return false;
    k[i] = static_cast<uint8_t>(strtoul(byte.c_str(), &end, 16));
  }
  out = k;
  return true;
}

bool validDigits(const std::string& pin, size_t count) {
  if (pin.size() != count) return false;
  for (char c : pin)
    if (c < '0' || c > '9') return false;
  return true;
}

bool validText(const std::string& text, size_t length, bool (*allowed)(unsigned char)) {
  if (text.size() != length) return false;
  for (char c : text)
    if (!allowed(static_cast<unsigned char>(c))) return false;
  return true;
}

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// The range starts above the blank (0x20), so a text with a blank inside is refused.
bool isPrintable(unsigned char c) { return c >= 0x21 && c <= 0x7E; }

// The CMP client's texts of a fixed length.
struct FixedText {
  const char* key;
  size_t length;
  bool (*allowed)(unsigned char);
  // Says which string of Settings the entry fills, so apply needs one branch for all of these
  // keys.
  std::string Settings::*member;
  const char* expected;
};

// The table is static, so the pointer handed out stays valid; null means the key is not one of
// these.
const FixedText* fixedText(const std::string& key) {
  static const FixedText kTexts[] = {
      {"cmp_request_prefix", 2, isLetter, &Settings::cmpRequestPrefix, "expected 2 ASCII letters"},
      {"cmp_mac_prefix", 10, isPrintable, &Settings::cmpMacPrefix, "expected 10 printable ASCII characters"},
      {"cmp_encrypted_value_iv", 8, isDigit, &Settings::cmpEncryptedValueIv, "expected 8 ASCII digits"},
      {"cmp_identity_number", 13, isDigit, &Settings::cmpIdentityNumber, "expected 13 ASCII digits"},
  };
  for (const FixedText& t : kTexts)
    if (key == t.key) return &t;
  return nullptr;
}

bool validLoginText(const std::string& text, size_t maxLength) {
  if (text.empty() || text.size() > maxLength) return false;
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7E) return false;
  return true;
}

// Applies one key = value; false when the key is unknown or the value bad.
bool apply(const std::string& key, const std::string& value, Settings& s, std::string* problem) {
  auto bad = [&](const char* what) {
    if (problem != nullptr) *problem = key + ": " + what;
    return false;
  };
  if (key == "sensor_login") {
    if (!validLoginText(value, 15)) return bad("expected 1 to 15 printable characters");
    // One value fills both fields, hence the user id's limit of 15 and not the password's 31. A
    // later sensor_user_id or sensor_password replaces its half.
    s.sensorUserId = s.sensorPassword = value;
  } else if (key == "sensor_user_id") {
    if (!validLoginText(value, 15)) return bad("expected 1 to 15 printable characters");
    s.sensorUserId = value;
  } else if (key == "sensor_password") {
    if (!validLoginText(value, 31)) return bad("expected 1 to 31 printable characters");
    s.sensorPassword = value;
  } else if (key == "reset_pin") {
    if (!validDigits(value, 8)) return bad("expected 8 ASCII digits");
    s.resetPin = value;
  } else if (key == "pbe_fixed_iv") {
    if (!validDigits(value, 16)) return bad("expected 16 ASCII digits");
    s.pbeFixedIv = value;
  } else if (key == "control_master_key") {
    if (!parseKey(value, s.controlMasterKey)) return bad("expected 32 hex digits");
  } else if (key == "control_filler") {
    if (!parseKey(value, s.controlFiller)) return bad("expected 32 hex digits");
  } else if (key == "directory_master_key") {
    if (!parseKey(value, s.directoryMasterKey)) return bad("expected 32 hex digits");
  } else if (const FixedText* f = fixedText(key)) {
    if (!validText(value, f->length, f->allowed)) return bad(f->expected);
    s.*(f->member) = value;
  } else {
    return bad("unknown setting");
  }
  return true;
}

struct Store {
  std::mutex mutex;
  bool loaded = false;
  Settings values;
  std::string problem;
};

Store& store() {
  // The language guarantees a single construction even when threads race to the first call.
  static Store s;
  return s;
}

void report(const std::string& problem) { fprintf(stderr, "lumora settings: %s\n", problem.c_str()); }

// The caller holds st.mutex. Starting again from the defaults keeps a reload from carrying over
// values that the file or environment no longer sets.
void load(Store& st) {
  st.values = defaultSettings();
  st.problem.clear();
  std::string path = settingsFilePath();
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) {
    // Mode 0664 fails because the group may write, 0644 passes. Besides the user's own file, one
    // owned by root is accepted.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 || (info.st_uid != getuid() && info.st_uid != 0)) {
      st.problem = "settings file " + path +
                   " is writable by others or owned by another user; it is ignored (chmod go-w)";
    } else {
      std::ifstream in(path);
      std::stringstream text;
      text << in.rdbuf();
      Settings parsed = st.values;
      std::string problem;
      if (parseSettings(text.str(), parsed, &problem))
        st.values = parsed;
      else
        st.problem = "settings file " + path + ": " + problem + "; it is ignored";
    }
    if (!st.problem.empty()) report(st.problem);
  }
  // The order counts: LUMORA_SENSOR_LOGIN comes first, so the separate user id and password
  // variables can override it.
  static const struct {
    const char* env;
    const char* key;
  } kEnv[] = {{"LUMORA_SENSOR_LOGIN", "sensor_login"},
              {"LUMORA_SENSOR_USER_ID", "sensor_user_id"},
              {"LUMORA_SENSOR_PASSWORD", "sensor_password"},
              {"LUMORA_RESET_PIN", "reset_pin"},
              {"LUMORA_CONTROL_MASTER_KEY", "control_master_key"},
              {"LUMORA_CONTROL_FILLER", "control_filler"},
              {"LUMORA_DIRECTORY_MASTER_KEY", "directory_master_key"},
              {"LUMORA_PBE_FIXED_IV", "pbe_fixed_iv"},
              {"LUMORA_CMP_REQUEST_PREFIX", "cmp_request_prefix"},
              {"LUMORA_CMP_MAC_PREFIX", "cmp_mac_prefix"},
              {"LUMORA_CMP_ENCRYPTED_VALUE_IV", "cmp_encrypted_value_iv"},
              {"LUMORA_CMP_IDENTITY_NUMBER", "cmp_identity_number"}};
  for (const auto& e : kEnv) {
    const char* v = getenv(e.env);
    // A variable that is set but empty goes on to apply, where no setting accepts an empty value,
    // so it is reported.
    if (v == nullptr) continue;
    std::string problem;
    if (!apply(e.key, trim(v), st.values, &problem)) {
      st.problem = std::string(e.env) + " ignored: " + problem;
      report(st.problem);
    }
  }
}

}  // namespace

Settings defaultSettings() {
  Settings s;
  s.sensorUserId = kDefaultSensorLogin;
  s.sensorPassword = kDefaultSensorLogin;
  s.resetPin = kDefaultResetPin;
  s.controlMasterKey = textKey("LUMORA-CTRL-MK01");
  s.controlFiller = textKey("LUMORA-FILLER-F1");
  s.directoryMasterKey = textKey("LUMORA-DIR-MK-01");
  s.cmpRequestPrefix = "LM";
  s.cmpMacPrefix = "LUMORA-MAC";
  s.cmpEncryptedValueIv = "20260101";
  s.cmpIdentityNumber = "1234561234567";
  s.pbeFixedIv = kDefaultPbeFixedIv;
  return s;
}

bool parseSettings(const std::string& text, Settings& base, std::string* problem) {
  // Work on a copy, so that a bad line further down leaves base as it was.
  Settings s = base;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Blank and comment lines count too, so the number matches what an editor shows.
    ++number;
    std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    // Only the first equals sign splits: "sensor_password = a=b" sets "a=b". A # after the value
    // belongs to the value.
    size_t eq = t.find('=');
    if (eq == std::string::npos) {
      if (problem != nullptr) *problem = "line " + std::to_string(number) + ": expected key = value";
      return false;
    }
    std::string lineProblem;
    if (!apply(trim(t.substr(0, eq)), trim(t.substr(eq + 1)), s, &lineProblem)) {
      if (problem != nullptr) *problem = "line " + std::to_string(number) + ": " + lineProblem;
      return false;
    }
  }
  base = s;
  return true;
}

std::string settingsFilePath() {
  const char* env = getenv("LUMORA_SETTINGS");
  if (env != nullptr && *env != '\0') return env;
  return joinPath(homeDirectory(), ".config/lumora/settings.conf");
}

const Settings& settings() {
  Store& st = store();
  std::lock_guard<std::mutex> lock(st.mutex);
  if (!st.loaded) {
    load(st);
    st.loaded = true;
  }
  return st.values;
}

const std::string& settingsProblem() {
  // Makes sure the load has run, since it is what fills in problem.
  settings();
  return store().problem;
}

void reloadSettingsForTest() {
  Store& st = store();
  std::lock_guard<std::mutex> lock(st.mutex);
  load(st);
  st.loaded = true;
}

}  // namespace plat
