// The sensor's command table, one step after another on one handle: each
// step may first run a control verb, then sends a request and checks the
// reply's status and the start of its value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/emulator/hid_test_device.h"
#include "tests/support/emulator_fixture.h"

using emu_test::Bytes;
using emu_test::hex;
using emu_test::HidTestDevice;

namespace {

// Request bytes 1.. with an id (or two texts) at byte 6.
std::string withText(const std::string& head, const std::string& text, size_t field = 16,
                     const std::string& second = "") {
  std::string out = head + " 00";
  for (size_t i = 0; i < field; ++i) {
    char b[4];
    snprintf(b, sizeof b, " %02X", i < text.size() ? static_cast<unsigned char>(text[i]) : 0);
    out += b;
  }
  for (unsigned char c : second) {
    char b[4];
    snprintf(b, sizeof b, " %02X", c);
    out += b;
  }
  return out;
}

struct Step {
  std::vector<std::string> control;  // run first when not empty
  std::string request;               // bytes 1.. in hex
  int status;
  std::string value = "";            // expected start of the value (byte 6..), hex
  std::string dataIn = "\x01";       // expected data-in payload when not "\x01"
};

std::string login(const std::string& id, const std::string& password) {
  return withText("01 10 00 01", id, 16, password);
}

}  // namespace

TEST(EmulatorSensor, CommandTable) {
  lumora::test::EmulatorFixture emu;
  HidTestDevice dev;
  ASSERT_TRUE(dev.ok());
  const std::string aaa = withText("01 10 00 04", "aaa");
  const std::string enrolAaa = withText("01 21 0F 05", "aaa") + " 40 00";
  std::vector<Step> steps = {
      {{}, login("orvan", "orvan"), 0},
      {{}, login("orvan", "wrong"), -30},
      {{}, "03 13 00 00", 0, "00 01"},
      {{}, "03 06 00 00", 0, "4C 75 6D 6F 72 61 00"},
      {{}, "03 16 00 01", 0, "00 01 00 00"},
      {{}, "01 06 00 21", 0, "", "orvan"},
      {{}, aaa, 0},
      {{}, aaa, -36},
      {{}, withText("01 10 00 04", "orvan"), -36},
      {{}, enrolAaa, -67},  // nothing extracted yet
      {{}, "01 03 00 01", -60},  // no image to extract from
      // Capture, extract, enrol.
      {{"finger", "0", "aaa"}, "01 01 00 01", 0},
      {{}, "03 07 00 03", 0, "01"},  // live-finger level, factory default 1
      {{}, "03 15 00 02", 0, "00"},
      {{}, "01 03 00 01", 0},
      {{}, withText("01 21 0F 05", "zzz") + " 40 00", -37},
      {{}, enrolAaa, 0},
      {{}, "03 16 00 01", 0, "00 02 00 01"},
      // Identify: the enrolled finger, an unknown one, a fake one.
      {{"finger", "0", "0"}, "01 01 00 01", 0},
      {{}, "01 03 00 01", 0},
      {{}, "01 22 00 02", 0, "00 61 61 61 00"},
      {{"finger", "0", "unknown"}, "01 01 00 01", 0},
      {{}, "01 03 00 01", 0},
      {{}, "01 22 00 02", -73},
      {{"finger", "0", "fake"}, "01 01 00 01", 0},
      {{}, "03 15 00 02", -43},
      {{}, "01 03 00 01", 0},
      {{}, enrolAaa, -35},
      {{}, "01 22 00 02", -73},
      // Level 0: a fake finger is just an unknown finger.
      {{}, "02 07 00 03 00 00", 0},
      {{"finger", "0", "fake"}, "01 01 00 01", 0},
      {{}, "03 15 00 02", 0},
      {{}, "01 03 00 01", 0},
      {{}, "01 22 00 02", -73},
      // Reset data forgets image and template.
      {{"finger", "0", "aaa"}, "01 01 00 01", 0},
      {{}, "02 0F 00 02", 0},
      {{}, "01 03 00 01", -60},
      {{}, "01 22 00 02", -73},
      {{}, "01 01 00 10", -45},
      {{}, "03 0D 00 01", 0, "00"},
      // Capture time-out: a queued "none" leaves the sensor empty.
      {{}, "02 07 00 01 00 00 64", 0},
      {{}, "03 07 00 01", 0, "00 64"},
      {{"finger", "0", "none"}, "01 01 00 01", -40},
      // Twelve fingerprint users besides the login user.
      {{}, withText("01 10 00 04", "bbb"), 0},
      {{}, withText("01 10 00 04", "ccc"), 0},
      {{}, withText("01 10 00 04", "ddd"), 0},
      {{}, withText("01 10 00 04", "eee"), 0},
      {{}, withText("01 10 00 04", "fff"), 0},
      {{}, withText("01 10 00 04", "ggg"), 0},
      {{}, withText("01 10 00 04", "hhh"), 0},
      {{}, withText("01 10 00 04", "iii"), 0},
      {{}, withText("01 10 00 04", "jjj"), 0},
      {{}, withText("01 10 00 04", "kkk"), 0},
      {{}, withText("01 10 00 04", "lll"), 0},
      {{}, withText("01 10 00 04", "mmm"), -81},
      {{}, "03 16 00 01", 0, "00 0D 00 01"},
      {{}, withText("01 10 08 05", "zzz"), -37},
      {{}, withText("01 10 08 05", "bbb"), 0},
      {{}, "01 10 01 05", 0},
      {{}, "03 16 00 01", 0, "00 01 00 00"},
      {{}, "01 06 00 21", 0, "", "orvan"},
      // Secure element: power, answer to reset, no APDU response queued.
      {{}, "01 06 00 63", -42},
      {{}, "01 06 00 64", 0},
      // Injected status for the next matching command only.
      {{"inject", "0", "030D", "status", "-96"}, "03 0D 00 01", -96},
      {{}, "03 0D 00 01", 0},
      {{}, "01 7F 00 00", -4},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    SCOPED_TRACE("step " + std::to_string(i) + ": " + s.request);
    if (!s.control.empty()) emu.ctl(s.control);
    const Bytes request = hex(s.request);
    Bytes reply;
    if (s.dataIn != "\x01" || request == hex("01 06 00 64")) {
      int8_t st = 1;
      const Bytes data = dev.receive(request, &st);
      EXPECT_EQ(st, s.status);
      if (s.dataIn != "\x01") {
        EXPECT_EQ(std::string(data.begin(), data.end()), s.dataIn);
      } else {
        EXPECT_FALSE(data.empty());
      }
      continue;
    }
    reply = dev.request(request);
    ASSERT_GE(reply.size(), 64u);
    EXPECT_EQ(reply[1], request[0] | 0x80);
    EXPECT_EQ(Bytes(reply.begin() + 2, reply.begin() + 5), Bytes(request.begin() + 1, request.begin() + 4));
    EXPECT_EQ(static_cast<int8_t>(reply[5]), s.status);
    const Bytes value = hex(s.value);
    EXPECT_EQ(Bytes(reply.begin() + 6, reply.begin() + 6 + static_cast<std::ptrdiff_t>(value.size())), value);
  }
  // The secure element's power commands carry five zero bytes of data out.
  EXPECT_EQ(dev.send(hex("01 05 01 09"), Bytes(5, 0)), 0);
  EXPECT_EQ(dev.send(hex("01 05 02 09"), Bytes(5, 0)), 0);
  EXPECT_TRUE(dev.read(100).empty());
}

TEST(EmulatorSensor, InjectedDelayHoldsTheReplyBackWithoutDroppingIt) {
  lumora::test::EmulatorFixture emu;
  HidTestDevice dev;
  emu.ctl({"inject", "0", "01220002", "delay", "300"});
  emu.ctl({"finger", "0", "unknown"});
  ASSERT_EQ(dev.request(hex("01 01 00 01"))[5], 0);
  ASSERT_EQ(dev.request(hex("01 03 00 01"))[5], 0);
  ASSERT_EQ(dev.write(hex("01 22 00 02")), 64);
  EXPECT_TRUE(dev.read(100).empty());
  // Busy while the identification is held.
  HidTestDevice other;
  EXPECT_EQ(other.request(hex("03 0D 00 01"))[6], 101);
  const Bytes reply = dev.read(2000);
  ASSERT_EQ(reply.size(), 64u);
  EXPECT_EQ(static_cast<int8_t>(reply[5]), -73);
}

TEST(EmulatorSensor, CaptureTimeOutDefaultsToThirtySecondsOnThePlatformClock) {
  lumora::test::EmulatorFixture::Options options;
  options.clockSpeedup = 1000;  // the daemon's 30 s pass in 30 ms
  lumora::test::EmulatorFixture emu(options);
  HidTestDevice dev;
  ASSERT_EQ(dev.write(hex("01 01 00 01")), 64);
  const Bytes reply = dev.read(5000);
  ASSERT_EQ(reply.size(), 64u) << "the capture never timed out";
  EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 6), hex("01 81 01 00 01 D8"));  // -40
}
