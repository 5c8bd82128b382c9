// What the token information page shows of a directory record (76 bytes:
// the business entry, then three person entries of 20 bytes): the business
// number with its last five digits masked, whether the business has a
// certificate, and per person the identity number with its last seven
// digits masked and the counts of finger ids and keys. Pure, so it is
// tested and fuzzed on its own.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace manager {

struct DirectoryTexts {
  std::optional<std::string> businessNumber;  // none: the field keeps its text
  std::string businessCertificate;
  std::array<std::string, 3> identity;
  std::array<std::string, 3> counts;  // "fingers / keys"
};

DirectoryTexts directoryTexts(const uint8_t* record);

}  // namespace manager
