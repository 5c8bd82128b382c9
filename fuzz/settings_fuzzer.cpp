// The settings file: any text either parses into valid values or is refused
// whole, leaving the values it was parsed over untouched.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/settings.h"

namespace {

// Parses the raw input over a copy of the defaults and aborts if either outcome breaks its rules.
// A refusal must give a problem text and leave the fields compared here equal to the defaults; a
// success must yield values of the required lengths and characters. A new field of Settings has to
// join this comparison, or a refused parse that changes it goes unnoticed.
bool sameSettings(const plat::Settings& a, const plat::Settings& b) {
  return a.sensorUserId == b.sensorUserId && a.sensorPassword == b.sensorPassword && a.resetPin == b.resetPin &&
         a.controlMasterKey == b.controlMasterKey && a.controlFiller == b.controlFiller &&
         a.directoryMasterKey == b.directoryMasterKey && a.cmpRequestPrefix == b.cmpRequestPrefix &&
         a.cmpMacPrefix == b.cmpMacPrefix && a.cmpEncryptedValueIv == b.cmpEncryptedValueIv &&
         a.cmpIdentityNumber == b.cmpIdentityNumber;
}

// Accepts 1 to maxLength characters from 0x21 to 0x7E, so a space fails, as do bytes from 0x80 up.
bool printable(const std::string& text, size_t maxLength) {
  if (text.empty() || text.size() > maxLength) return false;
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7E) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const plat::Settings defaults = plat::defaultSettings();
  plat::Settings parsed = defaults;
  std::string problem;
  if (!plat::parseSettings(text, parsed, &problem)) {
    if (problem.empty() || !sameSettings(parsed, defaults)) abort();
    return 0;
  }
  if (!printable(parsed.sensorUserId, 15) || !printable(parsed.sensorPassword, 31)) abort();
  // The size test is needed beside the digit search, which finds nothing wrong with an empty
  // string.
  if (parsed.resetPin.size() != 8 || parsed.resetPin.find_first_not_of("0123456789") != std::string::npos) abort();
  if (parsed.cmpRequestPrefix.size() != 2 || parsed.cmpMacPrefix.size() != 10 ||
      parsed.cmpEncryptedValueIv.find_first_not_of("0123456789") != std::string::npos ||
      parsed.cmpEncryptedValueIv.size() != 8 || parsed.cmpIdentityNumber.size() != 13)
    abort();
  return 0;
}
