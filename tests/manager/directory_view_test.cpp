// What the token information page shows of a directory record.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "manager/directory_view.h"

namespace {

using Record = std::vector<uint8_t>;

// Writes one person entry into a 76-byte record: a 16-byte head, then three entries of 20 bytes,
// so k may be 0 to 2 and k = 1 starts at 36. Within an entry the number has 13 bytes after the
// flag, and fingers has the last 4; longer input would run into the next field. The record is
// taken and returned by value, which lets calls be nested.
Record withPerson(Record r, int k, const std::string& idn, uint8_t signKey, uint8_t encKey,
                  const std::vector<uint8_t>& fingers) {
  const size_t at = 16 + 20 * static_cast<size_t>(k);
  r[at] = 'O';
  for (size_t i = 0; i < idn.size(); ++i) r[at + 1 + i] = static_cast<uint8_t>(idn[i]);
  r[at + 14] = signKey;
  r[at + 15] = encKey;
  for (size_t i = 0; i < fingers.size(); ++i) r[at + 16 + i] = fingers[i];
  return r;
}

// Person flags stay '0' here, neither the 'O' of a present entry nor the 'X' of emptyDirectory(),
// and the page shows the two differently. A number shorter than 10 digits keeps '0' in its
// remaining places.
Record business(const std::string& number, uint8_t signKey, uint8_t encKey) {
  Record r(76, '0');
  r[0] = 'O';
  for (size_t i = 0; i < number.size(); ++i) r[1 + i] = static_cast<uint8_t>(number[i]);
  r[11] = signKey;
  r[12] = encKey;
  return r;
}

// The empty record of a directory without a present business entry.
Record emptyDirectory() {
  Record r(76, '0');
  for (size_t at : {0, 16, 36, 56}) r[at] = 'X';
  return r;
}

TEST(DirectoryView, MasksNumbersAndCountsFingersAndKeys) {
  struct Case {
    const char* name;
    Record record;
    std::optional<std::string> businessNumber;
    std::string certificate;
    std::array<std::string, 3> identity, counts;
  };
  // A key slot holds a raw index, so byte 0 is a real key while the character '0' means none; one
  // key is enough for the certificate to count as registered. The literal "\x01\xFF" "345" is
  // split because a hex escape would otherwise swallow the digits after it.
  const Case cases[] = {
      {"business with keys 0 and 1, two persons",
       withPerson(withPerson(business("1234567890", 0, 1), 0, "1111112345678", 2, 3, {0, 5}), 1, "9001011234567", 4,
                  '0', {7}),
       "12345XXXXX",
       "등록",
       {"111111-XXXXXXX", "900101-XXXXXXX", "미등록"},
       {"2 / 2", "1 / 1", "0 / 0"}},
      {"business without keys", business("9876543210", '0', '0'), "98765XXXXX", "미등록",
       {"미등록", "미등록", "미등록"}, {"0 / 0", "0 / 0", "0 / 0"}},
      {"no business entry", emptyDirectory(), std::nullopt, "미등록",
       {"000000-XXXXXXX", "000000-XXXXXXX", "000000-XXXXXXX"}, {"0 / 0", "0 / 0", "0 / 0"}},
      {"bytes that are no digits", withPerson(business("\x01\xFF" "345", 0, '0'), 2, "\xE0\x80" "1234", '0', '0', {}),
       "??345XXXXX", "등록", {"미등록", "미등록", "??1234-XXXXXXX"}, {"0 / 0", "0 / 0", "0 / 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // directoryTexts() gets a bare pointer and no length, so a record of the wrong size must stop
    // the test before the call.
    ASSERT_EQ(c.record.size(), 76u);
    const manager::DirectoryTexts t = manager::directoryTexts(c.record.data());
    EXPECT_EQ(t.businessNumber, c.businessNumber);
    EXPECT_EQ(t.businessCertificate, c.certificate);
    EXPECT_EQ(t.identity, c.identity);
    EXPECT_EQ(t.counts, c.counts);
  }
}

}  // namespace
