// Device operations and the APDU tunnel, in the edition this program is
// built with.
#include <cstring>
#include <string>

#include "device/hid/crypto_library_loader.h"
#include "device/hid/hid_edition.h"
#include "fake_device_fixture.h"
#include "platform/debug_sink.h"
#include "platform/settings.h"
#include "tests/support/output_watch.h"

namespace {

using fakehid::Handle;
using fakehid::Report;

// A secure element behind the tunnel: remembers the APDU of the last
// data-out phase and answers the reply request with `reply`.
struct TunnelDevice {
  fakehid::Device* device = nullptr;
  std::vector<uint8_t> apdu;
  std::vector<uint8_t> reply;
  std::vector<uint8_t> atr = {0x3B, 0x02, 0x14, 0x50};
  std::vector<uint8_t> lastReceiveSubCodes;
};

// The handler keeps a reference to `t`, so the caller's object must stay where it is while reports
// can still be written. A test can change `t.reply` between calls and the next receive request
// uses the new value.
TunnelDevice& addTunnelDevice(TunnelDevice& t, int reportSize = 64) {
  t.device = &fakehid::addDevice(0x0421, reportSize);
  t.device->handler = [&t](Handle& h, const Report& r) {
    if (r[0] == 4) {
      size_t payload = r.size() - 6;
      // Appends the whole payload of each data-out report, padding included. sentApdu() cuts the
      // padding off later.
      t.apdu.insert(t.apdu.end(), r.begin() + 6, r.begin() + 6 + static_cast<long>(payload));
      return;
    }
    // The command that announces an APDU comes before its data-out reports, so clearing here
    // leaves only the latest APDU in `apdu`.
    if (header(r, PAC_CMD, CMT_SEND_DATA, 0x03, 0x09)) {
      t.apdu.clear();
      h.reply(r, 0);
      return;
    }
    if (r[1] == PAC_CMD && r[2] == CMT_RECEIVE_DATA) {
      // The sub-code is recorded as it arrived at the device, which shows whether the sensor
      // passed on the caller's value or put in another.
      t.lastReceiveSubCodes.push_back(r[4]);
      h.dataIn(r, r[4] == 100 ? t.atr : t.reply);
      return;
    }
    // Everything else is acknowledged with status 0, so commands outside the tunnel don't fail the
    // test.
    h.reply(r, 0);
  };
  return t;
}

// The last APDU sent, cut to the length announced in its command.
std::vector<uint8_t> sentApdu(TunnelDevice& t, fakehid::Device& d) {
  // There is no break in the loop: each later send command overwrites `n`, which ends as the
  // length of the last APDU, matching what `apdu` holds.
  uint32_t n = 0;
  for (auto& r : fakehid::writtenTo(d))
    if (header(r, PAC_CMD, CMT_SEND_DATA, 0x03, 0x09)) n = COrvaneHidParser::GetBE32(r.data() + 6);
  // The minimum keeps the range inside `apdu` if fewer bytes arrived than were announced. A
  // 12-byte APDU in a 64-byte report leaves 58 gathered bytes, of which 12 are returned.
  return std::vector<uint8_t>(t.apdu.begin(), t.apdu.begin() + std::min<size_t>(n, t.apdu.size()));
}

TEST_F(FakeDeviceTest, SelectApduFramingPerEdition) {
  TunnelDevice t;
  addTunnelDevice(t);
  t.reply = {0x90, 0x00};
  COrvaneHidSensor& s = openSensor();
  const uint8_t aid[7] = {0xD4, 0x10, 0x65, 0x09, 0x90, 0x00, 0x80};
  uint8_t* reply = nullptr;
  // Starts at -1, so a length of 0 can only come from the call having written it.
  int length = -1;
  uint16_t sw = 0;
  ASSERT_EQ(s.TransmitAPDU(0x00, 0xA4, 0x04, 0x00, 7, aid, 7, &reply, &length, &sw), 0);
  // Four header bytes, the length byte 7 and the seven data bytes make 12 bytes; an edition that
  // appends a zero sends 13.
  std::vector<uint8_t> expected = {0x00, 0xA4, 0x04, 0x00, 0x07, 0xD4, 0x10, 0x65, 0x09, 0x90, 0x00, 0x80};
  if (HidEdition::kAppendsApduZero) expected.push_back(0x00);
  EXPECT_EQ(sentApdu(t, *t.device), expected);
  EXPECT_EQ(sw, 0x9000);
  // The reply is the status word alone, so the length is 2 where the status counts and 0 where
  // only data does.
  EXPECT_EQ(length, HidEdition::kReplyLengthHasStatus ? 2 : 0);
  // Even with a data length of 0 the pointer is set and the status bytes can be read through it.
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply[0], 0x90);
}

// Runs each reply through both transmit calls, which must agree on length and status word. The
// first case has 258 bytes and so spans five chunks of 58; the last two are too short to hold a
// status word.
TEST_F(FakeDeviceTest, ApduReplyLengthsPerEdition) {
  struct {
    std::vector<uint8_t> reply;
    int current;  // data alone
    bool hasStatusWord;
    uint16_t sw;
  } cases[] = {
      {[] {
         std::vector<uint8_t> r(256, 0x42);
         r.push_back(0x90);
         r.push_back(0x00);
         return r;
       }(),
       256, true, 0x9000},
      {{0x6A, 0x82}, 0, true, 0x6A82},
      {{0x61, 0x1B}, 0, true, 0x611B},
      {{0x01, 0x02, 0x03, 0x63, 0xC4}, 3, true, 0x63C4},
      {{0x90}, 0, false, 0},  // shorter than a status word: never a negative length
      {{}, 0, false, 0},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh device, so index 0 is the one just added and sentApdu() sees no
    // earlier commands.
    fakehid::reset();
    TunnelDevice t;
    addTunnelDevice(t);
    t.reply = c.reply;
    // Declared after `t` and local to the loop, so it is destroyed before `t` and before the next
    // reset() frees its handle.
    COrvaneHidSensor s;
    ASSERT_EQ(s.Open(0), 1);
    uint8_t* reply = nullptr;
    int length = -1;
    // 0xFFFF is a marker: for replies under two bytes the check below expects it unchanged, which
    // proves the call left the status word alone.
    uint16_t sw = 0xFFFF;
    ASSERT_EQ(s.TransmitAPDU(0x00, 0xCA, 0x01, 0x11, 0x5E, nullptr, 0, &reply, &length, &sw), 0);
    // For 01 02 03 63 C4 the length is 5 where the status counts and 3 where it doesn't. For the
    // single byte 90 it is 1 or 0.
    EXPECT_EQ(length, HidEdition::kReplyLengthHasStatus ? static_cast<int>(c.reply.size()) : c.current);
    EXPECT_EQ(sw, c.hasStatusWord ? c.sw : 0xFFFF);
    int rawLength = -1;
    uint16_t rawSw = 0xFFFF;
    const uint8_t apdu[] = {0x00, 0xCA, 0x01, 0x11, 0x5E};
    ASSERT_EQ(s.TransmitRawAPDU(apdu, sizeof apdu, &reply, &rawLength, &rawSw), 0);
    EXPECT_EQ(rawLength, length);
    EXPECT_EQ(rawSw, sw);
    // Exactly these five bytes must arrive, even in an edition that appends a zero to APDUs built
    // from header fields.
    EXPECT_EQ(sentApdu(t, *t.device), std::vector<uint8_t>(apdu, apdu + sizeof apdu)) << "raw APDUs go unchanged";
  }
}

// The two possible answers differ in length, four bytes for `atr` and two for `reply`, so the
// length alone tells which one the device was asked for.
TEST_F(FakeDeviceTest, AnswerToResetSubCodePerEdition) {
  TunnelDevice t;
  addTunnelDevice(t);
  t.reply = {0x90, 0x00};
  COrvaneHidSensor& s = openSensor();
  uint8_t* data = nullptr;
  int length = 0;
  ASSERT_EQ(s.ReceiveData(100, &data, &length), 0);
  ASSERT_EQ(t.lastReceiveSubCodes.size(), 1u);
  if (HidEdition::kReceiveHonoursSubCode) {
    EXPECT_EQ(t.lastReceiveSubCodes[0], 100);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(data[0], 0x3B);
  } else {
    // In this edition the requested 100 is replaced by 99, so the device sends its ordinary reply
    // and not the answer to reset.
    EXPECT_EQ(t.lastReceiveSubCodes[0], 99);
    EXPECT_EQ(length, 2);
  }
}

// Both editions live inside hosts that own their stdout.
TEST_F(FakeDeviceTest, StepErrorsGoToTheDebuggerOutput) {
  fakehid::Device& d = fakehid::addDevice(0x0421, 64);
  d.handler = [](Handle& h, const Report& r) { h.reply(r, CTRL_ERR_BUFFER_IS_NOT_READY); };
  COrvaneHidSensor& s = openSensor();
  lumora::test::OutputWatch watch;
  uint8_t* reply = nullptr;
  int length = 0;
  uint16_t sw = 0;
  EXPECT_EQ(s.TransmitAPDU(0x00, 0x84, 0, 0, 8, nullptr, 0, &reply, &length, &sw), CTRL_ERR_BUFFER_IS_NOT_READY);
  const lumora::test::Said said = watch.stop();
  EXPECT_EQ(said.stdoutText, "");
  EXPECT_NE(said.debugText.find("[STEP1] ERROR: SendAPDUPacket (error code:CTRL_ERR_BUFFER_IS_NOT_READY)\n"),
            std::string::npos)
      << said.debugText;
}

TEST_F(FakeDeviceTest, ReplyDumpOnlyInTheEarlierEditionAndOnlyToTheDebugger) {
  TunnelDevice t;
  addTunnelDevice(t);
  t.reply = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x90, 0x00};
  COrvaneHidSensor& s = openSensor();
  uint8_t* reply = nullptr;
  int length = 0;
  uint16_t sw = 0;
  testing::internal::CaptureStdout();
  // The first call runs without a debug callback, to show that the dump doesn't fall back to
  // standard output. The stdout check below covers both calls.
  ASSERT_EQ(s.TransmitAPDU(0x00, 0xCA, 0x01, 0x11, 0x09, nullptr, 0, &reply, &length, &sw), 0);  // nobody listens
  std::string debug;
  plat::setDebugCaptureForTest([&debug](std::string_view text) { debug.append(text); });
  ASSERT_EQ(s.TransmitAPDU(0x00, 0xCA, 0x01, 0x11, 0x09, nullptr, 0, &reply, &length, &sw), 0);
  plat::setDebugCaptureForTest(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // Eight bytes fill the first group, then a wider gap precedes the other three; the status word
  // is part of the dump.
  const std::string dump = "01 02 03 04 05 06 07 08   09 90 00 \n";
  // Comparing the two truths makes the test fail both when an expected dump is missing and when an
  // unexpected one appears.
  EXPECT_EQ(debug.find(dump) != std::string::npos, HidEdition::kDumpsApduReplies) << debug;
}

// Replies of commands that carry secrets are dumped as their length only; a
// GET RESPONSE inherits the secrecy of the command whose reply it fetches.
TEST_F(FakeDeviceTest, ReplyDumpWithholdsSecretReplies) {
  if (!HidEdition::kDumpsApduReplies) GTEST_SKIP() << "this edition dumps no replies";
  TunnelDevice t;
  addTunnelDevice(t);
  // Nine data bytes and the status word give the 11 in the withheld message. The opening a1 a2 a3
  // is what the checks look for in a full dump.
  t.reply = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0x90, 0x00};
  COrvaneHidSensor& s = openSensor();
  const uint8_t block[4] = {0x31, 0x32, 0x33, 0x34};
  // The order of the rows matters, since they run on one sensor and a GET RESPONSE takes its
  // secrecy from what came before. The second row follows a harmless command and is shown; the
  // fourth and fifth follow a private-key operation, and the fifth proves that secrecy outlasts
  // the first GET RESPONSE. The rows with last parameter 0x41, 0x47 and 0x48 test both ends of a
  // withheld range and the first value past it.
  struct Case {
    const char* name;
    std::vector<uint8_t> apdu;
    bool shown;
  } cases[] = {
      {"token information", {0x00, 0xCA, 0x01, 0x11, 0x09}, true},
      {"GET RESPONSE after it", {0x00, 0xC0, 0x00, 0x00, 0x09}, true},
      {"private-key operation", {0x90, 0x2E, 0x00, 0x00, 0x04, 0x31, 0x32, 0x33, 0x34}, false},
      {"GET RESPONSE after it", {0x00, 0xC0, 0x00, 0x00, 0x09}, false},
      {"and the next part", {0x00, 0xC0, 0x00, 0x00, 0x09}, false},
      {"R value of slot 1", {0x00, 0xCA, 0x01, 0x41, 0x14}, false},
      {"R value of slot 7", {0x00, 0xCA, 0x01, 0x47, 0x14}, false},
      {"object 48", {0x00, 0xCA, 0x01, 0x48, 0x09}, true},
      {"key import", {0x90, 0x3C, 0x00, 0x00, 0x04, 0x31, 0x32, 0x33, 0x34}, false},
      {"VERIFY", {0x00, 0x20, 0x00, 0x01, 0x04, 0x31, 0x32, 0x33, 0x34}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string debug;
    // A new `debug` string for each row keeps an earlier dump from satisfying a later check.
    plat::setDebugCaptureForTest([&debug](std::string_view text) { debug.append(text); });
    uint8_t* reply = nullptr;
    int length = 0;
    ASSERT_EQ(s.TransmitRawAPDU(c.apdu.data(), static_cast<int>(c.apdu.size()), &reply, &length), 0);
    plat::setDebugCaptureForTest(nullptr);
    // Together the two checks demand exactly one form: the bytes themselves or the withheld
    // length.
    EXPECT_EQ(debug.find("a1 a2 a3") != std::string::npos, c.shown) << debug;
    EXPECT_EQ(debug.find("(11 bytes withheld)") != std::string::npos, !c.shown) << debug;
  }
  // The header-field call classifies the same way.
  std::string debug;
  plat::setDebugCaptureForTest([&debug](std::string_view text) { debug.append(text); });
  uint8_t* reply = nullptr;
  int length = 0;
  uint16_t sw = 0;
  // The last row of the table was shown, so the withholding here has to come from this call's own
  // class and instruction bytes.
  ASSERT_EQ(s.TransmitAPDU(0x90, 0x2E, 0x00, 0x00, 4, block, 4, &reply, &length, &sw), 0);
  plat::setDebugCaptureForTest(nullptr);
  EXPECT_EQ(debug.find("a1 a2 a3"), std::string::npos) << debug;
}

// Only what was written since the last clear is cleared, yet the reply
// buffer ends all zero: after a long reply, a short one, and the wipe that
// follows the caller's copy.
TEST_F(FakeDeviceTest, ReplyBufferEndsAllZeroAfterALongThenAShortReply) {
  TunnelDevice t;
  // Reports of 512 bytes carry 506 each, so the 70002-byte reply takes 139 chunks; with 64-byte
  // reports it would take 1207.
  addTunnelDevice(t, 512);
  COrvaneHidSensor& s = openSensor();
  // Returns the index of the first non-zero byte at or after `from`, or the buffer size if there
  // is none, so a failed check prints where the leftover lies.
  auto zeroFrom = [](const uint8_t* buffer, size_t from) {
    for (size_t i = from; i < static_cast<size_t>(COrvaneHidSensor::kReplyBufferSize); ++i)
      if (buffer[i] != 0) return i;
    return static_cast<size_t>(COrvaneHidSensor::kReplyBufferSize);
  };
  const uint8_t apdu[] = {0x00, 0xB0, 0x00, 0x00, 0x00};
  // More than 65535, so the announced total needs more than its low two bytes.
  constexpr size_t kLong = 70000;
  t.reply.assign(kLong, 0x5C);
  t.reply.insert(t.reply.end(), {0x90, 0x00});
  uint8_t* reply = nullptr;
  int length = 0;
  ASSERT_EQ(s.TransmitRawAPDU(apdu, sizeof apdu, &reply, &length), 0);
  ASSERT_NE(reply, nullptr);
  uint8_t* const buffer = reply;
  // Proves that the far end of the long reply really was written; otherwise finding zeros there
  // later would show nothing.
  ASSERT_EQ(buffer[kLong - 1], 0x5C);

  t.reply = {0x07, 0x08, 0x90, 0x00};
  ASSERT_EQ(s.TransmitRawAPDU(apdu, sizeof apdu, &reply, &length), 0);
  // The zero checks look through the old pointer, so they only mean something if the second reply
  // uses the same buffer.
  ASSERT_EQ(reply, buffer);
  EXPECT_EQ(std::vector<uint8_t>(reply, reply + 4), t.reply);
  // The short reply covers bytes 0 to 3, status word included. Anything non-zero from byte 4 on
  // would be a remnant of the 70002 bytes.
  EXPECT_EQ(zeroFrom(buffer, 4), static_cast<size_t>(COrvaneHidSensor::kReplyBufferSize)) << "left of the long reply";

  s.WipeReceivedData();
  EXPECT_EQ(zeroFrom(buffer, 0), static_cast<size_t>(COrvaneHidSensor::kReplyBufferSize));
}

TEST_F(FakeDeviceTest, UserListIsCopiedWholeAndBounded) {
  fakehid::Device& d = fakehid::addDevice(0x0421, 64);
  std::string list = "aaa,bbb,ccc";
  // Captures `list` by reference, so assigning to it later changes what the device sends without a
  // new handler.
  d.handler = [&list](Handle& h, const Report& r) {
    if (header(r, PAC_CMD, CMT_RECEIVE_DATA, 0x00, 0x21)) h.dataIn(r, std::vector<uint8_t>(list.begin(), list.end()));
  };
  COrvaneHidSensor& s = openSensor();
  char out[64];
  // The filler leaves no zero byte in the buffer, so the string comparison holds only if the call
  // writes the terminator itself.
  std::memset(out, 'x', sizeof out);
  int length = 0;
  ASSERT_EQ(s.GetUserList(out, sizeof out, &length), 0);
  EXPECT_EQ(length, 11);
  EXPECT_STREQ(out, "aaa,bbb,ccc");
  // The list needs 11 characters and a terminator, 12 bytes in all. With 8 the call must fail and
  // not return a shortened list.
  char small[8];
  EXPECT_EQ(s.GetUserList(small, sizeof small, &length), ECH_ERR_INVALID_PARAMETER);
  EXPECT_EQ(s.GetUserList(nullptr, 64, &length), ECH_ERR_INVALID_PARAMETER);
  // The caller's 20000 bytes would hold this list, so the refusal shows a bound that doesn't
  // depend on the caller's buffer.
  list.assign(17001, 'a');
  std::vector<char> big(20000);
  EXPECT_EQ(s.GetUserList(big.data(), static_cast<int>(big.size()), &length), ECH_ERR_INVALID_PARAMETER);
}

// Eight calls produce ten commands, because each ResetData() sends two. The indexes below rely on
// that order.
TEST_F(FakeDeviceTest, RequestLayoutsOfTheUserOperations) {
  fakehid::Device& d = addEchoDevice();
  COrvaneHidSensor& s = openSensor();
  const plat::Settings& settings = plat::settings();
  ASSERT_EQ(s.Login(), 0);
  ASSERT_EQ(s.AddUser("aaaabbbbccccddddEXTRA", ""), 0);
  ASSERT_EQ(s.DeleteUser("ccc"), 0);
  ASSERT_EQ(s.DeleteAllUsers(), 0);
  ASSERT_EQ(s.EnrollLastExtractedData(0x0F, 0, "bbb", 64), 0);
  ASSERT_EQ(s.ResetData(true), 0);
  ASSERT_EQ(s.ResetData(false), 0);
  ASSERT_EQ(s.SetLFDLevel(2), 0);
  auto c = commandsTo(d);
  // Has to be an ASSERT: with fewer commands the indexing below would run past the end.
  ASSERT_EQ(c.size(), 10u);

  EXPECT_TRUE(header(c[0], PAC_CMD, CMT_USER_CTRL, 0x00, 0x01));
  // The user id occupies bytes 6 to 21 and the password bytes 22 to 53. The zero checks on bytes
  // 21 and 53 show that each field ends in a terminator.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&c[0][6])), settings.sensorUserId);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&c[0][22])), settings.sensorPassword);
  EXPECT_EQ(c[0][21], 0);
  EXPECT_EQ(c[0][53], 0);

  EXPECT_TRUE(header(c[1], PAC_CMD, CMT_USER_CTRL, 0x00, 0x04));
  // Here the id may fill all 16 bytes with no terminator. The excess "EXTRA" is dropped, and byte
  // 22 being zero shows that it didn't spill over.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&c[1][6]), 16), "aaaabbbbccccdddd");
  EXPECT_EQ(c[1][22], 0);

  EXPECT_TRUE(header(c[2], PAC_CMD, CMT_USER_CTRL, 0x08, 0x05));
  EXPECT_STREQ(reinterpret_cast<char*>(&c[2][6]), "ccc");
  EXPECT_TRUE(header(c[3], PAC_CMD, CMT_USER_CTRL, 0x01, 0x05));

  EXPECT_TRUE(header(c[4], PAC_CMD, CMT_ENROLL, 0x0F, 0x05));
  EXPECT_STREQ(reinterpret_cast<char*>(&c[4][6]), "bbb");
  // The 64 travels low byte first, as 40 00, unlike the APDU length, which is sent high byte
  // first.
  EXPECT_EQ(c[4][22], 0x40);
  EXPECT_EQ(c[4][23], 0x00);

  // ResetData(true) sends sub-code 2 and then 1, ResetData(false) sends 4 and then 3. The order
  // within each pair is checked too.
  EXPECT_TRUE(header(c[5], PAC_SET, VAT_RESET_DATA, 0x00, 0x02));
  EXPECT_TRUE(header(c[6], PAC_SET, VAT_RESET_DATA, 0x00, 0x01));
  EXPECT_TRUE(header(c[7], PAC_SET, VAT_RESET_DATA, 0x00, 0x04));
  EXPECT_TRUE(header(c[8], PAC_SET, VAT_RESET_DATA, 0x00, 0x03));
  EXPECT_TRUE(header(c[9], PAC_SET, VAT_CAPTURE_OPT, 0x00, 0x03));
  EXPECT_EQ(c[9][6], 2);
}

TEST_F(FakeDeviceTest, ReplyValuesOfTheQueries) {
  fakehid::Device& d = fakehid::addDevice(0x0421, 64);
  d.handler = [](Handle& h, const Report& r) {
    if (header(r, PAC_GET, VAT_DEV_INFO, 0, 0)) {
      // The fields lie at fixed offsets: two texts of 16 bytes, two of 8 and one flag byte, 49 in
      // all.
      std::vector<uint8_t> v(49, 0);
      std::memcpy(v.data(), "ORVANE-SENSOR-01", 16);  // fills all 16 bytes, no NUL
      std::memcpy(v.data() + 16, "FW", 2);
      std::memcpy(v.data() + 32, "HW000001", 8);
      std::memcpy(v.data() + 40, "SN", 2);
      v[48] = 1;
      h.reply(r, 0, v);
    } else if (header(r, PAC_GET, VAT_HID_PROTOCOL_VER, 0, 0)) {
      // The second byte comes first in the text: 7, 2 reads as "2.7".
      h.reply(r, 0, {7, 2});
    } else if (header(r, PAC_CMD, CMT_IDENTIFY, 0, CIM_LAST_TEMPLATE)) {
      std::vector<uint8_t> v(17, 'k');  // an id of 16 characters without NUL
      // The value byte comes first and the id follows it, from byte 1 of the reply value.
      v[0] = 0x55;
      h.reply(r, 0, v);
    } else if (header(r, PAC_GET, VAT_CAPTURE_OPT, 0, CVT_LFD_LEVEL)) {
      h.reply(r, 0, {3});
    } else if (header(r, PAC_GET, VAT_LAST_STATUS, 0, 2)) {
      h.reply(r, 0, {0xD5});
    }
  };
  COrvaneHidSensor& s = openSensor();
  // Each text buffer is one byte larger than its field, leaving room for a terminator when the
  // field is full.
  char a[17], b[17], c[9], dd[9], version[32];
  int flag = 0;
  ASSERT_EQ(s.GetDeviceInfo(a, b, c, dd, version, &flag), 0);
  EXPECT_STREQ(a, "ORVANE-SENSOR-01");
  EXPECT_STREQ(b, "FW");
  EXPECT_STREQ(c, "HW000001");
  EXPECT_STREQ(dd, "SN");
  EXPECT_EQ(flag, 1);
  EXPECT_STREQ(version, "2.7");
  EXPECT_STREQ(s.GetVersionText(), "2.7");
  EXPECT_STREQ(s.GetIdentification(2), "HW000001");

  char id[17];
  uint8_t value = 0;
  ASSERT_EQ(s.IdentifyLastTemplate(id, sizeof id, &value), 0);
  EXPECT_EQ(std::string(id), std::string(16, 'k'));
  EXPECT_EQ(value, 0x55);
  // Four bytes hold three characters and the terminator. Unlike GetUserList(), this call shortens
  // the text and still succeeds, and it accepts a null value pointer.
  char shortId[4];
  ASSERT_EQ(s.IdentifyLastTemplate(shortId, sizeof shortId, nullptr), 0);
  EXPECT_STREQ(shortId, "kkk");

  uint8_t level = 0;
  ASSERT_EQ(s.GetLFDLevel(&level), 0);
  EXPECT_EQ(level, 3);
  uint8_t status = 0;
  ASSERT_EQ(s.GetLastStatus(&status), 0);
  EXPECT_EQ(status, 0xD5);
  EXPECT_EQ(s.GetLastStatus(nullptr), ECH_ERR_INVALID_PARAMETER);
}

TEST_F(FakeDeviceTest, LastStatusWithAnotherHeaderIsRefused) {
  fakehid::Device& d = fakehid::addDevice(0x0421, 64);
  d.handler = [](Handle& h, const Report& r) {
    Report answer = r;
    // reply() sets the top bit, so the answer carries 0x81 in byte 1. Its status is 0, which means
    // the refusal can only come from the header check.
    answer[1] = 0x01;  // echo of a command, not of a query
    h.reply(answer, 0, {0});
  };
  COrvaneHidSensor& s = openSensor();
  uint8_t status = 0;
  EXPECT_EQ(s.GetLastStatus(&status), ECH_ERR_INVALID_COMMAND);
}

TEST_F(FakeDeviceTest, CryptoLibraryFailureIsReportedAndTheOpenGoesOn) {
  addEchoDevice();
  std::string debug;
  // Both captures start before the sensor is created, so messages from its construction and from
  // Open() are included.
  plat::setDebugCaptureForTest([&debug](std::string_view text) { debug.append(text); });
  testing::internal::CaptureStdout();
  COrvaneHidSensor& s = newSensor();
  EXPECT_EQ(s.Open(0), 1);
  std::string out = testing::internal::GetCapturedStdout();
  plat::setDebugCaptureForTest(nullptr);
  EXPECT_EQ(cryptoLibraryNameCount(), 72);
  EXPECT_EQ(out, "") << "loader lines never reach stdout";
  // Which message appears depends on the crypto library of the machine running the test, so both
  // outcomes are accepted. The open must succeed either way.
  if (!cryptoLibraryLoaded()) {
    // OpenSSL 3 has some of the names only as macros.
    EXPECT_NE(debug.find("Crypto Dll Load Error!!!\n"), std::string::npos) << debug;
  } else if (HidEdition::kNotesLoadedCryptoLibrary) {
    EXPECT_NE(debug.find("[LOAD_DLL] existed initialization\n"), std::string::npos) << debug;
  }
  // Commands still work after the open, whether or not the crypto library loaded.
  EXPECT_EQ(s.SendCommand(3359, nullptr, 0, nullptr), 0);
}

// Slashes become backslashes and a doubled separator inside the path shrinks to one, so a/b//c has
// single separators throughout. A leading pair is kept, since it marks a network path, and a bare
// file name is unchanged.
TEST(CryptoLibraryName, NormalisedSeparators) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {{"a/b//c", "a\\b\\c"}, {"\\\\server\\x", "\\\\server\\x"}, {"lib.so", "lib.so"}, {"//x", "\\\\x"}};
  for (const auto& c : cases) EXPECT_EQ(NormalizeDllPath(c.in), c.out) << c.in;
  EXPECT_FALSE(GetCryptoDllPath().empty());
}

}  // namespace
