// Descriptor builders, reply matching and result names: pure, no device.
#include <gtest/gtest.h>

#include <vector>

#include "device/hid/command_table.h"
#include "device/hid/ctrl_result.h"
#include "device/hid/orvane_hid_parser.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each row lists only the leading expected bytes, starting at report byte 1; the test requires
// zeros from there up to byte 63. With withBuffer false the builder gets a null pointer together
// with the size of params, which is 0 in those rows.
struct BuildCase {
  const char* name;
  HidCommandId id;
  Bytes params;
  bool withBuffer;
  Bytes header;  // bytes 1.. as far as given
  uint8_t flags; // receive, send, copy, second, poll, no limit as bits 0..5
};

// The six flags sit right after the 64-byte report, at bytes 64 to 69, and count as set for any
// non-zero value. Bytes 64 and 66 set, for instance, give 1 | 4 = 5, which is R | C.
uint8_t flagBits(const HidCommandDescriptor& d) {
  uint8_t bits = 0;
  for (int i = 0; i < 6; ++i) bits |= d.bytes[64 + i] ? (1 << i) : 0;
  return bits;
}

constexpr uint8_t R = 1, S = 2, C = 4, SC = 8, P = 16, N = 32;

class BuildCommandTest : public ::testing::TestWithParam<BuildCase> {};

TEST_P(BuildCommandTest, FillsHeaderParametersAndFlags) {
  const BuildCase& c = GetParam();
  COrvaneHidParser parser;
  HidCommandDescriptor d;
  // Start from a non-zero pattern, so a byte or flag the builder forgets to write fails the checks
  // instead of passing as zero.
  d.bytes.fill(0xEE);
  ASSERT_EQ(parser.BuildCommand(c.id, c.withBuffer ? c.params.data() : nullptr, static_cast<int>(c.params.size()), &d),
            0);
  EXPECT_EQ(d.bytes[0], 0);
  for (size_t i = 0; i < c.header.size(); ++i) EXPECT_EQ(d.bytes[1 + i], c.header[i]) << "byte " << 1 + i;
  for (size_t i = 1 + c.header.size(); i < 64; ++i) EXPECT_EQ(d.bytes[i], 0) << "byte " << i;
  EXPECT_EQ(flagBits(d), c.flags);
}

// Only the length of this buffer may reach the report: 1000 is 0x3E8, so bytes 6 to 9 hold 00 00
// 03 E8 and no 0x5A follows.
const Bytes kThousand(1000, 0x5A);

// The rows cover the ways parameters are laid out. Two-byte numbers arrive low byte first and
// leave high byte first: 88 13 (5000) becomes 13 88 at bytes 6 and 7. Command 3365 puts its
// swapped value into the sub-code at bytes 3 and 4 instead, and the nine-character ratio text is
// cut to seven.
INSTANTIATE_TEST_SUITE_P(
    Vectors, BuildCommandTest,
    ::testing::Values(
        BuildCase{"db_import_type_get", 3366, {}, false, {0x03, 0x17, 0x00, 0x00}, C},
        BuildCase{"start_db_send", 264, {}, false, {0x01, 0x02, 0x00, 0x1C}, 0},
        BuildCase{"send_data_length", 1285, kThousand, true, {0x01, 0x05, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0xE8}, S},
        BuildCase{"capture_timeout_5000", 3329, {0x88, 0x13}, true, {0x02, 0x07, 0x00, 0x01, 0x00, 0x13, 0x88}, 0},
        BuildCase{"capture_single", 768, {}, false, {0x01, 0x01, 0x00, 0x01}, P | N},
        BuildCase{"capture_stop", 770, {}, false, {0x01, 0x01, 0x00, 0x10}, SC},
        BuildCase{"identify_live", 1540, {}, false, {0x01, 0x22, 0x00, 0x00}, C | P | N},
        BuildCase{"identify_last", 1542, {}, false, {0x01, 0x22, 0x00, 0x02}, C | P},
        BuildCase{"preview_image", 1284, {}, false, {0x01, 0x06, 0x00, 0x13}, R},
        BuildCase{"lfd_level_set", 3333, {0x03}, true, {0x02, 0x07, 0x00, 0x03, 0x00, 0x03}, 0},
        BuildCase{"lfd_level_set_without_buffer", 3333, {}, false, {0x02, 0x07, 0x00, 0x03}, 0},
        BuildCase{"import_type_subcode", 3365, {0x34, 0x12}, true, {0x02, 0x17, 0x12, 0x34}, 0},
        BuildCase{"compress_ratio_text", 3347, {'1', '2', '3', '4', '5', '6', '7', '8', '9'}, true,
                  {0x02, 0x0A, 0x00, 0x02, 0x00, '1', '2', '3', '4', '5', '6', '7', 0}, 0},
        BuildCase{"caller_header", 1, {0x03, 0x06, 0x00, 0x00, 0x00, 0x42}, true, {0x03, 0x06, 0x00, 0x00, 0x00, 0x42}, C},
        BuildCase{"caller_header_second", 2, {0x01, 0x01, 0x00, 0x10}, true, {0x01, 0x01, 0x00, 0x10}, C | SC},
        BuildCase{"login_cut_to_48", 256, Bytes(60, 0x41), true,
                  [] {
                    // Five header bytes and 48 of the 60 characters fill bytes 1 to 53; the other
                    // 12 are dropped and bytes 54 to 63 must be zero.
                    Bytes h = {0x01, 0x10, 0x00, 0x01, 0x00};
                    h.insert(h.end(), 48, 0x41);
                    return h;
                  }(),
                  0}),
    [](const ::testing::TestParamInfo<BuildCase>& info) { return std::string(info.param.name); });

TEST(BuildCommand, RefusesUnknownIdsAndMissingRequiredBuffer) {
  COrvaneHidParser parser;
  for (HidCommandId id : {0, 3, 255, 266, 1031, 3368, 9999, 65535}) {
    HidCommandDescriptor d;
    d.bytes.fill(0xEE);
    EXPECT_EQ(parser.BuildCommand(id, nullptr, 0, &d), ECH_ERR_INVALID_COMMAND) << id;
    // A refusal still clears the whole descriptor, flags included, so nothing of an earlier
    // command remains in it.
    for (uint8_t b : d.bytes) EXPECT_EQ(b, 0) << id;
  }
  HidCommandDescriptor d;
  // Command 3345 is a known id but cannot be built without its value, unlike 3333, which the table
  // above builds without a buffer.
  EXPECT_EQ(parser.BuildCommand(3345, nullptr, 0, &d), ECH_ERR_INVALID_COMMAND);
  uint8_t v = 7;
  EXPECT_EQ(parser.BuildCommand(3345, &v, 1, &d), 0);
  EXPECT_EQ(d.bytes[6], 7);
  // Pins the size of the command table: adding or removing a command means changing this number
  // too.
  EXPECT_EQ(commandCount(), 78);
}

TEST(BuildRawCommand, SpreadsTheParameterBlockAndSetsDataFlags) {
  COrvaneHidParser parser;
  uint8_t block[57];
  // Counting from 1 keeps zeros out of the block, so a lost or shifted byte is noticed. The 57
  // values fill bytes 6 to 62.
  for (int i = 0; i < 57; ++i) block[i] = static_cast<uint8_t>(i + 1);
  uint8_t source[4] = {};
  uint8_t dest[8] = {};
  HidCommandDescriptor d;
  ASSERT_EQ(parser.BuildRawCommand(PAC_CMD, CMT_SEND_DATA, 0x0309, block, source, 4, nullptr, 0, &d), 0);
  EXPECT_EQ(d.bytes[1], 0x01);
  EXPECT_EQ(d.bytes[2], 0x05);
  EXPECT_EQ(d.bytes[3], 0x03);
  EXPECT_EQ(d.bytes[4], 0x09);
  for (int i = 0; i < 57; ++i) EXPECT_EQ(d.bytes[6 + i], i + 1);
  EXPECT_EQ(d.bytes[63], 0);
  // The source with a length of 4 sets the send flag; the null destination leaves the receive flag
  // clear.
  EXPECT_EQ(flagBits(d), S | C);

  ASSERT_EQ(parser.BuildRawCommandEx(PAC_CMD, CMT_ENROLL, 0x0F, 0x05, nullptr, nullptr, 0, dest, 8, &d), 0);
  EXPECT_EQ(d.bytes[3], 0x0F);
  EXPECT_EQ(d.bytes[4], 0x05);
  EXPECT_EQ(flagBits(d), R | C);
  // The lengths matter, not just the pointers: both buffers are given here, but with length 0
  // neither direction is flagged.
  ASSERT_EQ(parser.BuildRawCommandEx(PAC_CMD, CMT_ENROLL, 0, 0, nullptr, source, 0, dest, 0, &d), 0);
  EXPECT_EQ(flagBits(d), C);
}

// The report ids differ (2 out, 1 back) and must not prevent a match. Of byte 1 only the 0x80 bit
// counts, while bytes 2 to 4 must equal the request's.
TEST(ReplyMatching, EchoFlagAndHeaderDecide) {
  const uint8_t request[] = {2, 0x03, 0x16, 0x00, 0x01};
  struct Case {
    uint8_t reply[5];
    bool matches;
  } cases[] = {
      {{1, 0x83, 0x16, 0x00, 0x01}, true},
      {{1, 0x03, 0x16, 0x00, 0x01}, false},  // no echo flag
      {{1, 0x83, 0x17, 0x00, 0x01}, false},  // other code
      {{1, 0x83, 0x16, 0x01, 0x01}, false},  // other sub-code high
      {{1, 0x83, 0x16, 0x00, 0x02}, false},  // other sub-code low
      {{1, 0x81, 0x16, 0x00, 0x01}, true},   // the type itself is not compared
  };
  for (const Case& c : cases) EXPECT_EQ(COrvaneHidParser::IsReplyTo(c.reply, request), c.matches);
}

TEST(ResultNames, NamedAndUnknownValues) {
  struct {
    int value;
    const char* name;
  } cases[] = {{-73, "CTRL_ERR_IDENTIFY_NOT_MATCHED"}, {110, "ECH_WRN_GENERAL"}, {-24, "UNKNOWN"},
               {0, "CTRL_SUCCESS"}, {-117, "ECH_ERR_INVALID_PARAMETER"}, {-102, "CTRL_ERR_GET_CONFIG_VALUE"},
               {-33, "UNKNOWN"}, {200, "UNKNOWN"}};
  for (const auto& c : cases) EXPECT_STREQ(GetCtrlErrorString(c.value), c.name) << c.value;
}

TEST(BigEndian, RoundTrip) {
  uint8_t b[4];
  COrvaneHidParser::PutBE32(0x0000000D, b);
  EXPECT_EQ(b[3], 0x0D);
  EXPECT_EQ(b[0], 0);
  // Four different bytes expose any swap, which the small value above could not do for the middle
  // ones.
  COrvaneHidParser::PutBE32(0xA1B2C3D4, b);
  EXPECT_EQ(b[0], 0xA1);
  EXPECT_EQ(COrvaneHidParser::GetBE32(b), 0xA1B2C3D4u);
}

}  // namespace
