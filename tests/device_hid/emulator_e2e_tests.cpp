// The HID classes against the emulated token through hidapi's API (the
// emulator's drop-in hidapi is first on the library path): every kind of
// transaction, two processes on one device, and an unplug mid-transaction.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "device/hid/hid_edition.h"
#include "device/hid/orvane_hid_sensor.h"
#include "platform/clock.h"
#include "tests/support/emulator_fixture.h"

extern char** environ;

namespace {

const uint8_t kTokenAid[7] = {0xD4, 0x10, 0x65, 0x09, 0x90, 0x00, 0x80};
constexpr HidCommandId kCapture = 768;
constexpr HidCommandId kExtract = 1029;
constexpr HidCommandId kDbInfo = 260;

int replyDataLength(int handedOut) { return HidEdition::kReplyLengthHasStatus ? handedOut - 2 : handedOut; }

// GET DATA 01 P2 with its fixed reply length.
void expectGetData(COrvaneHidSensor& s, uint8_t p2, uint8_t length) {
  uint8_t* reply = nullptr;
  int handedOut = -1;
  uint16_t sw = 0;
  ASSERT_EQ(s.TransmitAPDU(0x00, 0xCA, 0x01, p2, length, nullptr, 0, &reply, &handedOut, &sw), 0);
  EXPECT_EQ(sw, 0x9000);
  EXPECT_EQ(replyDataLength(handedOut), length);
}

// GET DATA 01 11: the 94-byte token information.
void expectTokenInformation(COrvaneHidSensor& s) { expectGetData(s, 0x11, 94); }

// SELECT of the token applet, in either reply mode; returns the FCI length.
int selectTokenApplet(COrvaneHidSensor& s) {
  uint8_t* reply = nullptr;
  int length = -1;
  uint16_t sw = 0;
  EXPECT_EQ(s.TransmitAPDU(0x00, 0xA4, 0x04, 0x00, 7, kTokenAid, 7, &reply, &length, &sw), 0);
  if ((sw >> 8) == 0x61) {
    EXPECT_EQ(s.TransmitAPDU(0x00, 0xC0, 0x00, 0x00, static_cast<uint8_t>(sw & 0xFF), nullptr, 0, &reply, &length,
                             &sw),
              0);
  }
  EXPECT_EQ(sw, 0x9000);
  return replyDataLength(length);
}

int captureAndExtract(COrvaneHidSensor& s) {
  int result = s.SendCommand(kCapture, nullptr, 0, nullptr);
  if (result != 0) return result;
  return s.SendCommand(kExtract, nullptr, 0, nullptr);
}

class EmulatedTokenTest : public ::testing::TestWithParam<int> {};

TEST_P(EmulatedTokenTest, EveryTransactionKind) {
  lumora::test::EmulatorFixture emu;
  emu.ctl({"report-size", "0", std::to_string(GetParam())});
  COrvaneHidSensor s;
  ASSERT_EQ(s.Open(0), 1);
  EXPECT_EQ(s.GetReportSize(), GetParam());

  // Commands with replies, reply copies.
  EXPECT_EQ(s.Login(), 0);
  char a[17], b[17], c[9], d[9], version[32] = {};
  int flag = -1;
  EXPECT_EQ(s.GetDeviceInfo(a, b, c, d, version, &flag), 0);
  EXPECT_NE(std::strchr(version, '.'), nullptr);
  uint8_t counts[63] = {};
  ASSERT_EQ(s.SendCommand(kDbInfo, counts, sizeof counts, nullptr), 0);
  EXPECT_GE((counts[5] << 8) | counts[6], 1) << "the login user";

  // Write-then-poll (capture, identify) and the user database.
  emu.ctl({"finger", "0", "aaa", "aaa", "unknown"});
  ASSERT_EQ(captureAndExtract(s), 0);
  ASSERT_EQ(s.AddUser("aaa", ""), 0);
  ASSERT_EQ(s.EnrollLastExtractedData(0x0F, 0, "aaa", 64), 0);
  EXPECT_EQ(s.AddUser("aaa", ""), CTRL_ERR_ALREADY_USER_EXIST);
  char list[17001];
  int listLength = 0;
  ASSERT_EQ(s.GetUserList(list, sizeof list, &listLength), 0);
  EXPECT_NE(std::string(list, static_cast<size_t>(listLength)).find("aaa"), std::string::npos);

  ASSERT_EQ(captureAndExtract(s), 0);
  char matched[17] = {};
  ASSERT_EQ(s.IdentifyLastTemplate(matched, sizeof matched, nullptr), 0);
  EXPECT_STREQ(matched, "aaa");
  ASSERT_EQ(captureAndExtract(s), 0);
  EXPECT_EQ(s.IdentifyLastTemplate(matched, sizeof matched, nullptr), CTRL_ERR_IDENTIFY_NOT_MATCHED);

  uint8_t level = 0xFF;
  EXPECT_EQ(s.GetLFDLevel(&level), 0);
  uint8_t status = 0xFF;
  EXPECT_EQ(s.GetLastStatus(&status), 0);
  EXPECT_EQ(s.ResetData(false), 0);
  EXPECT_EQ(s.DeleteUser("aaa"), 0);
  EXPECT_EQ(s.DeleteUser("aaa"), CTRL_ERR_NO_ENROLLED_USER);
  EXPECT_EQ(s.DeleteAllUsers(), 0);

  // Data out (power), data in (answer-to-reset) and the APDU tunnel.
  const uint8_t zeros[5] = {};
  EXPECT_EQ(s.SendDataOut(0x0109, zeros, 5), 0);
  uint8_t* atr = nullptr;
  int atrLength = 0;
  EXPECT_EQ(s.ReceiveData(100, &atr, &atrLength), HidEdition::kReceiveHonoursSubCode ? 0 : CTRL_ERR_BUFFER_IS_NOT_READY);
  if (HidEdition::kReceiveHonoursSubCode) EXPECT_GT(atrLength, 0);
  EXPECT_EQ(selectTokenApplet(s), 27);
  expectTokenInformation(s);
  const uint8_t raw[] = {0x00, 0xCA, 0x01, 0x11, 0x5E};
  uint8_t* reply = nullptr;
  int rawLength = 0;
  uint16_t sw = 0;
  ASSERT_EQ(s.TransmitRawAPDU(raw, sizeof raw, &reply, &rawLength, &sw), 0);
  EXPECT_EQ(replyDataLength(rawLength), 94);
  EXPECT_EQ(sw, 0x9000);
}

INSTANTIATE_TEST_SUITE_P(ReportSizes, EmulatedTokenTest, ::testing::Values(64, 512));

TEST(EmulatedToken, StopOverTheSecondChannelDuringCapture) {
  lumora::test::EmulatorFixture emu;
  COrvaneHidSensor s;
  ASSERT_EQ(s.Open(0), 1);
  std::atomic<int> capture{1};
  std::thread worker([&] { capture = s.SendCommand(kCapture, nullptr, 0, nullptr); });
  while (s.GetState() != COrvaneHidSensor::kPolling) plat::sleepMs(1);
  EXPECT_EQ(s.StopCapture(), 0);
  worker.join();
  EXPECT_EQ(capture.load(), CTRL_ERR_CAPTURE_ABORTED);
  EXPECT_EQ(s.StopCapture(), CTRL_ERR_CAPTURE_IS_NOT_RUNNING);
}

// The controller stops a capture that its fingerprint worker polls on a
// second sensor object (another handle) of the same device.
TEST(EmulatedToken, StopFromAnotherSensorOfTheSameDevice) {
  lumora::test::EmulatorFixture emu;
  COrvaneHidSensor controller;
  COrvaneHidSensor worker;
  ASSERT_EQ(controller.Open(0), 1);
  ASSERT_EQ(worker.Open(0), 1);
  std::atomic<int> capture{1};
  std::thread thread([&] { capture = worker.SendCommand(kCapture, nullptr, 0, nullptr); });
  while (worker.GetState() != COrvaneHidSensor::kPolling) plat::sleepMs(1);
  EXPECT_EQ(controller.StopCapture(), 0);
  thread.join();
  EXPECT_EQ(capture.load(), CTRL_ERR_CAPTURE_ABORTED);
  EXPECT_EQ(selectTokenApplet(controller), 27);
}

TEST(EmulatedToken, UnplugDuringATransactionEndsIt) {
  lumora::test::EmulatorFixture emu;
  COrvaneHidSensor s;
  ASSERT_EQ(s.Open(0), 1);
  std::atomic<int> capture{1};
  std::thread worker([&] { capture = s.SendCommand(kCapture, nullptr, 0, nullptr); });
  while (s.GetState() != COrvaneHidSensor::kPolling) plat::sleepMs(1);
  emu.ctl({"unplug", "0"});
  worker.join();
  EXPECT_NE(capture.load(), 0);
  uint8_t* reply = nullptr;
  int length = 0;
  uint16_t sw = 0;
  EXPECT_NE(s.TransmitAPDU(0x00, 0xCA, 0x01, 0x11, 0x5E, nullptr, 0, &reply, &length, &sw), 0);
  EXPECT_EQ(COrvaneHidSensor::getDeviceCount(), 0);
  emu.ctl({"plug", "0"});
  EXPECT_EQ(COrvaneHidSensor::getDeviceCount(), 1) << emu.ctl({"status"});
  ASSERT_EQ(s.Open(0), 1) << emu.ctl({"status"});
  EXPECT_EQ(selectTokenApplet(s), 27);
  expectTokenInformation(s);
}

TEST(EmulatedToken, ProductId0450PerEdition) {
  lumora::test::EmulatorFixture emu;
  emu.ctl({"product", "0", "0x0450"});
  COrvaneHidSensor s;
  EXPECT_EQ(COrvaneHidSensor::getDeviceCount(), 1);
  ASSERT_EQ(s.Open(0), HidEdition::kAccepts0450 ? 1 : 0);
  EXPECT_EQ(s.GetProductId(), 0x0450);
  if (HidEdition::kAccepts0450) {
    EXPECT_EQ(selectTokenApplet(s), 27);
    expectTokenInformation(s);
  }
}

// GET DATA 01 91: the 8-byte list of committed key slots.
void expectSlotList(COrvaneHidSensor& s) { expectGetData(s, 0x91, 8); }

// Run in a second process by the test below, on the same emulated device.
// Both processes send one-exchange APDUs with replies of different lengths:
// a reply routed to the wrong handle shows as a wrong length.
TEST(EmulatedToken, DISABLED_SecondProcessExchanges) {
  COrvaneHidSensor s;
  ASSERT_EQ(s.Open(0), 1);
  for (int i = 0; i < 40; ++i) expectTokenInformation(s);
}

TEST(EmulatedToken, TwoProcessesOnOneDevice) {
  lumora::test::EmulatorFixture emu;
  COrvaneHidSensor s;
  ASSERT_EQ(s.Open(0), 1);
  // The applet selection belongs to the device, so one SELECT serves both.
  ASSERT_EQ(selectTokenApplet(s), 27);
  char self[] = "/proc/self/exe";
  std::string filter = "--gtest_filter=EmulatedToken.DISABLED_SecondProcessExchanges";
  char alsoDisabled[] = "--gtest_also_run_disabled_tests";
  char* argv[] = {self, filter.data(), alsoDisabled, nullptr};
  pid_t child = -1;
  ASSERT_EQ(posix_spawn(&child, self, nullptr, nullptr, argv, environ), 0);
  for (int i = 0; i < 40; ++i) expectSlotList(s);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the second process saw foreign replies";
}

}  // namespace
