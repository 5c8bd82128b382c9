// The enrolled-id table is built only from what the device sent, within the
// table's bounds, whatever the list looks like.
#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

#include "device/controller/user_list.h"

using lumora::ctrl::EnrolledIdTable;
using lumora::ctrl::fillEnrolledIds;
using lumora::ctrl::tableHolds;

namespace {

// Checks how a received comma-separated user list becomes a table of fixed-size cells, and how
// that table is searched afterwards. Each case gives the raw bytes, the user count the device
// reported and the ids expected in order. One parameterized test feeds them to fillEnrolledIds and
// compares the filled cells through cellsOf. A separate test builds a table the same way and asks
// tableHolds about it with correct, oversized and short counts.
struct ListCase {
  const char* name;
  std::string list;  // bytes as received, may hold no NUL
  int fields;        // users on the device
  std::vector<std::string> expected;
};

std::vector<std::string> cellsOf(const EnrolledIdTable& table, int cells) {
  std::vector<std::string> out;
  for (int i = 0; i < cells; ++i) out.emplace_back(table[i]);
  return out;
}

class UserListTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(UserListTest, FillsTheTableFromTheReceivedBytesOnly) {
  const ListCase& c = GetParam();
  EnrolledIdTable table;
  std::memset(table, 'X', sizeof table);  // an earlier refresh's leftovers
  const int cells = fillEnrolledIds(c.list, c.fields, table);
  EXPECT_EQ(cellsOf(table, cells), c.expected);
  // Cells past the returned count must be emptied, or an id left from the previous list would
  // still look enrolled.
  for (int i = cells; i < kEnrolledIdCells; ++i) EXPECT_EQ(table[i][0], '\0') << "cell " << i;
  // The final byte of each cell must be NUL, because cellsOf reads a cell as a C string.
  for (int i = 0; i < kEnrolledIdCells; ++i) EXPECT_EQ(table[i][kUserIdCellSize - 1], '\0');
}

// 31 characters leave room for the closing NUL; an id of 32 is dropped whole, not shortened, and
// the ids after it still count.
const std::string kLong31(31, 'x');
const std::string kLong32(32, 'y');

// manyIds(20) yields 21 ids, "orvan" and u0 to u19, so a 14-cell table ends at u12.
std::string manyIds(int n) {
  std::string list = "orvan";
  for (int i = 0; i < n; ++i) list += ",u" + std::to_string(i);
  return list;
}

INSTANTIATE_TEST_SUITE_P(
    Lists, UserListTest,
    ::testing::Values(
        ListCase{"three_ids_eleven_bytes", "orvan,aa,cc", 3, {"orvan", "aa", "cc"}},
        ListCase{"login_user_aaa_ccc", "orvan,aaa,ccc", 3, {"orvan", "aaa", "ccc"}},
        ListCase{"only_the_first_fields_count", "orvan,aaa,bbb,ccc", 2, {"orvan", "aaa"}},
        ListCase{"empty_fields_skipped", "orvan,,aaa,", 4, {"orvan", "aaa"}},
        ListCase{"fewer_ids_than_users", "orvan", 13, {"orvan"}},
        ListCase{"ends_at_a_nul", std::string("orvan,aaa\0bbb", 13), 3, {"orvan", "aaa"}},
        ListCase{"id_of_31_kept", "orvan," + kLong31, 2, {"orvan", kLong31}},
        ListCase{"id_of_32_left_out", "orvan," + kLong32 + ",aaa", 3, {"orvan", "aaa"}},
        ListCase{"at_most_14_cells", manyIds(20), 21,
                 {"orvan", "u0", "u1", "u2", "u3", "u4", "u5", "u6", "u7", "u8", "u9", "u10", "u11",
                  "u12"}},
        ListCase{"no_bytes", "", 1, {}},
        ListCase{"negative_user_count", "orvan,aaa", -5, {}}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

TEST(UserListLookup, CountIsCappedAtTheTable) {
  EnrolledIdTable table;
  const int cells = fillEnrolledIds("orvan,aaa,ccc", 3, table);
  EXPECT_TRUE(tableHolds(table, cells, "aaa"));
  EXPECT_FALSE(tableHolds(table, cells, "bbb"));
  // A device that reports 65535 users still only has 14 cells to look at.
  EXPECT_TRUE(tableHolds(table, 65535, "ccc"));
  EXPECT_FALSE(tableHolds(table, 65535, "lll"));
  // With a count of 1 only the cell holding "orvan" is searched, so "aaa" in the next cell is not
  // found.
  EXPECT_FALSE(tableHolds(table, 1, "aaa"));
}

}  // namespace
