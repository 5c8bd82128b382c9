/*
 * Turns a raw directory record into display texts. directoryTexts reads it at fixed offsets, shown
 * renders the digits and countSet counts the filled key and finger bytes. The business entry is
 * handled first, then each person entry fills identity and counts at the same index. No length is
 * passed in, so the caller must supply all 76 bytes.
 */
#include "manager/directory_view.h"

#include <cstddef>

namespace manager {

namespace {

constexpr uint8_t kPresent = 'O';
constexpr uint8_t kUnset = '0';
constexpr size_t kPersonsAt = 16;
constexpr size_t kPersonLength = 20;
constexpr size_t kBusinessNumberAt = 1;
constexpr size_t kBusinessShown = 5;
constexpr size_t kIdentityAt = 1;
constexpr size_t kIdentityShown = 6;
constexpr size_t kBusinessKeys[] = {11, 12};
constexpr size_t kPersonKeys[] = {14, 15};
constexpr size_t kPersonFingers[] = {16, 17, 18, 19};
constexpr const char* kNotRegistered = "미등록";
constexpr const char* kRegistered = "등록";

// Digits as the token stores them; anything but printable ASCII shows as
// '?', so what a token sends never makes a text that cannot be shown.
std::string shown(const uint8_t* bytes, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '?';
  return out;
}

template <size_t N>
int countSet(const uint8_t* entry, const size_t (&offsets)[N]) {
  int set = 0;
  // The comparison is with the character '0', so a byte of value zero counts as set.
  for (size_t at : offsets) set += entry[at] != kUnset;
  return set;
}

}  // namespace

DirectoryTexts directoryTexts(const uint8_t* record) {
  DirectoryTexts t;
  if (record[0] == kPresent) t.businessNumber = shown(record + kBusinessNumberAt, kBusinessShown) + "XXXXX";
  t.businessCertificate = countSet(record, kBusinessKeys) == 0 ? kNotRegistered : kRegistered;
  for (size_t k = 0; k < t.identity.size(); ++k) {
    // For k = 2 the entry starts at 16 + 2 * 20 = 56, and its last finger byte, 56 + 19 = 75, ends
    // the record.
    const uint8_t* person = record + kPersonsAt + k * kPersonLength;
    if (person[0] == kUnset) {
      t.identity[k] = kNotRegistered;
      t.counts[k] = "0 / 0";
      continue;
    }
    t.identity[k] = shown(person + kIdentityAt, kIdentityShown) + "-XXXXXXX";
    t.counts[k] = std::to_string(countSet(person, kPersonFingers)) + " / " + std::to_string(countSet(person, kPersonKeys));
  }
  return t;
}

}  // namespace manager
