// The emulated device's HID framing, reached as the host reaches it: raw
// hidapi calls into the stand-in library, through the daemon.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/emulator/hid_test_device.h"
#include "emulator/wire/wire.h"
#include "tests/support/emulator_fixture.h"
#include "tests/support/wait_until.h"

using emu_test::Bytes;
using emu_test::hex;
using emu_test::HidTestDevice;
using lumora::test::EmulatorFixture;

namespace {

// These headers begin at report byte 1; HidTestDevice puts the report id in front. A reply repeats
// them with 0x80 added to the first byte.
const Bytes kDeviceState = hex("03 0D 00 01");
const Bytes kCapture = hex("01 01 00 01");
const Bytes kStop = hex("01 01 00 10");
const Bytes kApdu = hex("01 05 03 09");
const Bytes kApduResponse = hex("01 06 00 63");
const Bytes kUserList = hex("01 06 00 21");

// The extra 00 fills byte 5, so the id starts at byte 6 and the report's zero padding follows it.
Bytes addUser(const std::string& id) {
  Bytes b = hex("01 10 00 04 00");
  b.insert(b.end(), id.begin(), id.end());
  return b;
}

// Status is a signed byte, so 0xD1 reads as -47. A missing or short reply gives -112, the value
// HidTestDevice also uses for a failed transfer.
int8_t status(const Bytes& reply) { return reply.size() > 5 ? static_cast<int8_t>(reply[5]) : -112; }

}  // namespace

TEST(EmulatorFraming, SizeQueryTellsReportSizeAtOnceOnBothKinds) {
  EmulatorFixture emu;
  emu.ctl({"plug", "1"});
  emu.ctl({"report-size", "1", "512"});
  for (const auto& [slot, size] : {std::pair{0, 64}, std::pair{1, 512}}) {
    SCOPED_TRACE(size);
    hid_device* dev = hid_open_path(("lumora-emu:" + std::to_string(slot)).c_str());
    ASSERT_NE(dev, nullptr);
    uint8_t query[64] = {2, 0x03, 0x11, 0x00, 0x00};
    ASSERT_EQ(hid_write(dev, query, 64), 64);  // 64 bytes even on the 512-byte device
    // Large enough for both kinds, so the returned length shows the real report size and not the
    // limit of the buffer.
    uint8_t reply[512] = {};
    // A device that does not answer would stall every open by the full second.
    ASSERT_EQ(hid_read_timeout(dev, reply, sizeof reply, 1000), size);
    EXPECT_EQ(reply[0], 1);
    EXPECT_EQ(reply[1], 0x83);
    EXPECT_EQ(reply[5], 0);
    // Byte 6 is 1 only on the 64-byte device; the HidTestDevice constructor relies on this to
    // choose its size.
    EXPECT_EQ(reply[6] == 1, size == 64);
    hid_close(dev);
  }
}

TEST(EmulatorFraming, EachCommandHasExactlyOneReplyEchoingItsHeader) {
  EmulatorFixture emu;
  HidTestDevice dev;
  ASSERT_TRUE(dev.ok());
  const Bytes reply = dev.request(kDeviceState);
  ASSERT_EQ(reply.size(), 64u);
  EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 7), hex("01 83 0D 00 01 00 00"));
  EXPECT_TRUE(dev.read(100).empty()) << "a second reply";
  // An unknown command is still answered with its own header echoed, so the host can match the
  // refusal to its request.
  const Bytes unknown = dev.request(hex("01 7E 12 34"));
  EXPECT_EQ(Bytes(unknown.begin(), unknown.begin() + 5), hex("01 81 7E 12 34"));
  EXPECT_EQ(status(unknown), -4);
  // Longer than the device's reports: refused, as a real device would.
  EXPECT_EQ(dev.write(kDeviceState, 65), -1);
}

TEST(EmulatorFraming, DataOutAndDataInAreChunkedByReportSize) {
  for (int size : {64, 512}) {
    SCOPED_TRACE(size);
    EmulatorFixture emu;
    // The size must be set before the handle opens, because HidTestDevice asks for it only once,
    // in its constructor.
    emu.ctl({"report-size", "0", std::to_string(size)});
    HidTestDevice dev;
    ASSERT_EQ(dev.reportSize(), size);

    // Data in: twelve 16-character ids make a 209-byte list (4 chunks of 58, 1 of 506).
    std::string expected = "orvan";
    for (char c = 'a'; c < 'a' + 12; ++c) {
      const std::string id(16, c);
      ASSERT_EQ(status(dev.request(addUser(id))), 0);
      expected += "," + id;
    }
    // Starting from 1, a value no successful call leaves behind, shows that receive really set the
    // status.
    int8_t st = 1;
    const Bytes list = dev.receive(kUserList, &st);
    ASSERT_EQ(st, 0);
    // The list names the login user first and then the added ids in order, separated by commas.
    EXPECT_EQ(std::string(list.begin(), list.end()), expected);

    // Data out: a 1000-byte APDU reaches the card whole (the trace shows what it got).
    Bytes apdu(1000);
    // The pattern repeats only every 256 bytes, so a lost or swapped chunk changes the result. At
    // 58 bytes per chunk the APDU takes 18 reports, at 506 it takes two.
    for (size_t i = 0; i < apdu.size(); ++i) apdu[i] = static_cast<uint8_t>(i * 7);
    ASSERT_EQ(dev.send(kApdu, apdu), 0);
    const Bytes response = dev.receive(kApduResponse, &st);
    EXPECT_EQ(st, 0);
    // Any APDU response ends in two status bytes, so a shorter one cannot be complete.
    EXPECT_GE(response.size(), 2u);
    std::string hexApdu;
    for (uint8_t b : apdu) {
      static const char d[] = "0123456789ABCDEF";
      hexApdu += std::string{d[b >> 4], d[b & 15]};
    }
    EXPECT_NE(emu.traceText().find("card apdu > " + hexApdu + "\n"), std::string::npos);
    // The response is consumed: none is queued any more.
    dev.receive(kApduResponse, &st);
    EXPECT_EQ(st, -42);
  }
}

TEST(EmulatorFraming, OutOfOrderDataOutChunkDropsThePhase) {
  EmulatorFixture emu;
  HidTestDevice dev;
  Bytes command = kApdu;
  // Byte 5 stays 0 and bytes 6 to 9 announce 100 bytes, which need two chunks of 58; chunk 0 is
  // therefore not the last one.
  command.insert(command.end(), {0, 0, 0, 0, 100});
  ASSERT_EQ(status(dev.request(command)), 0);
  Bytes chunk = hex("06 00 00 01 00");  // chunk 1 where 0 was due
  ASSERT_EQ(dev.write(chunk, 0, 4), 64);
  // Number 2 with the last-chunk bit 0x40 would follow on from chunk 1. It must not revive the
  // dropped phase, so no APDU runs and no response is queued.
  chunk = hex("06 00 40 02 00");
  ASSERT_EQ(dev.write(chunk, 0, 4), 64);
  EXPECT_TRUE(dev.read(100).empty()) << "data out is never answered";
  int8_t st = 0;
  dev.receive(kApduResponse, &st);
  EXPECT_EQ(st, -42);
}

TEST(EmulatorFraming, SecondChannelAnswersWhileCaptureIsPendingAndStopRepliesFirst) {
  EmulatorFixture emu;
  HidTestDevice worker, controller;
  ASSERT_TRUE(worker.ok() && controller.ok());
  // Only write here: request would also wait for a reply, and none comes until a finger or a stop
  // ends the capture.
  ASSERT_EQ(worker.write(kCapture), 64);
  EXPECT_TRUE(worker.read(100).empty()) << "no finger: the capture must wait";
  // Any handle, the capturing one included, gets answers meanwhile.
  EXPECT_EQ(controller.request(kDeviceState)[6], 101);
  EXPECT_EQ(worker.request(kDeviceState)[6], 101);
  // One capture at a time per device: a second is refused at once, even from another handle, and
  // leaves the first one running.
  EXPECT_EQ(status(controller.request(kCapture)), -41);

  // Stop on the capturing handle: the stop's reply, then the capture's -47.
  ASSERT_EQ(worker.write(kStop), 64);
  // The declarations run from left to right, so first really is the report that arrived first.
  Bytes first = worker.read(), second = worker.read();
  EXPECT_EQ(Bytes(first.begin(), first.begin() + 6), hex("01 81 01 00 10 00"));
  // D1 is -47, the status of a stopped capture; the header is the capture's own, not the stop's.
  EXPECT_EQ(Bytes(second.begin(), second.begin() + 6), hex("01 81 01 00 01 D1"));
  EXPECT_EQ(status(worker.request(kStop)), -45);

  // Stop from another handle: each handle gets its own reply.
  ASSERT_EQ(worker.write(kCapture), 64);
  EXPECT_EQ(status(controller.request(kStop)), 0);
  EXPECT_EQ(status(worker.read()), -47);
  // The capture's -47 belongs to the worker alone; the controller gets nothing beyond the reply to
  // its stop.
  EXPECT_TRUE(controller.read(100).empty());

  // A finger presented later completes the capture.
  ASSERT_EQ(worker.write(kCapture), 64);
  emu.ctl({"finger", "0", "aaa"});
  EXPECT_EQ(status(worker.read()), 0);
  EXPECT_EQ(controller.request(kDeviceState)[6], 0);
}

TEST(EmulatorFraming, ClosingAHandleCancelsItsCaptureSilently) {
  EmulatorFixture emu;
  // Opened outside the block so that it outlives the worker and can observe the device after the
  // close.
  HidTestDevice other;
  {
    HidTestDevice worker;
    ASSERT_EQ(worker.write(kCapture), 64);
    EXPECT_TRUE(worker.read(50).empty());
  }
  // The close travels on the worker's own connection, so the daemon may see
  // it a little after our next request: ask until the capture is gone.
  EXPECT_TRUE(lumora::test::waitUntil([&] { return other.request(kDeviceState)[6] == 0; },
                                      lumora::test::kGenerousWait, std::chrono::milliseconds(50)))
      << "the closed handle's capture still runs";
  // With no capture left to stop, the answer is -45, and the cancelled capture must not send its
  // reply to this handle either.
  EXPECT_EQ(status(other.request(kStop)), -45);
  EXPECT_TRUE(other.read(100).empty());
}

TEST(EmulatorFraming, TwoProcessesOnOneDeviceGetTheirOwnReplies) {
  EmulatorFixture emu;
  // The child forks before this process opens a handle, so it starts clean.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  const bool isChild = child == 0;
  // Failures are counted, not asserted, because the child must reach its _exit and can report to
  // the parent only through its exit code.
  int failures = 0;
  {
    HidTestDevice dev;
    if (!dev.ok()) ++failures;
    // Different requests per process; each reply must answer its own.
    const Bytes mine = isChild ? hex("03 06 00 00") : hex("03 13 00 00");
    // Many rounds make the two processes overlap, giving a misrouted reply a chance to appear.
    for (int i = 0; i < 200 && dev.ok(); ++i) {
      const Bytes reply = dev.request(mine);
      // The size test comes first, so an empty reply counts as a failure before any byte is read.
      if (reply.size() < 6 || reply[1] != (mine[0] | 0x80) || reply[2] != mine[1] || reply[5] != 0) ++failures;
      int8_t st = 1;
      const Bytes data = dev.receive(isChild ? kUserList : hex("01 06 00 64"), &st);
      if (st != 0 || data.empty() || (isChild && std::string(data.begin(), data.end()) != "orvan")) ++failures;
    }
  }
  // The child leaves without running destructors, so its copy of the fixture does not clean up
  // what the parent still uses. Its own device handle was already closed at the end of the block.
  if (isChild) _exit(failures == 0 ? 0 : 1);
  int childStatus = -1;
  ASSERT_EQ(waitpid(child, &childStatus, 0), child);
  EXPECT_EQ(failures, 0);
  EXPECT_TRUE(WIFEXITED(childStatus) && WEXITSTATUS(childStatus) == 0) << "the other process saw foreign replies";
}

TEST(EmulatorFraming, UnplugDuringATransactionFailsReadsWritesAndOpens) {
  EmulatorFixture emu;
  HidTestDevice dev;
  ASSERT_EQ(dev.write(kCapture), 64);
  emu.ctl({"unplug", "0"});
  uint8_t buffer[64];
  // Must be -1: hidapi returns 0 for a plain time-out, which would mean the unplug went unnoticed.
  EXPECT_EQ(hid_read_timeout(dev.raw(), buffer, sizeof buffer, 1000), -1);
  EXPECT_EQ(dev.write(kDeviceState), -1);
  EXPECT_EQ(hid_open_path("lumora-emu:0"), nullptr);
  hid_device_info* list = hid_enumerate(0x3A7E, 0);
  EXPECT_EQ(list, nullptr);
  hid_free_enumeration(list);

  emu.ctl({"plug", "0"});
  EXPECT_EQ(dev.write(kDeviceState), -1) << "an old handle stays dead";
  HidTestDevice again;
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.request(kDeviceState)[6], 0) << "the capture died with the unplug";
}

TEST(EmulatorFraming, EnumerationIsStableAndHonoursTheProductFilter) {
  EmulatorFixture emu;
  emu.ctl({"plug", "2"});
  emu.ctl({"product", "2", "0x0422"});
  emu.ctl({"plug", "3"});
  // Copies each path before the list is freed, since the strings belong to the list.
  auto paths = [](unsigned short pid) {
    std::string out;
    hid_device_info* list = hid_enumerate(0x3A7E, pid);
    for (hid_device_info* d = list; d; d = d->next) out += std::string(d->path) + ";";
    hid_free_enumeration(list);
    return out;
  };
  // Entries come in slot order, and the unplugged slot 1 is left out without renumbering the
  // others.
  EXPECT_EQ(paths(0), "lumora-emu:0;lumora-emu:2;lumora-emu:3;");
  EXPECT_EQ(paths(0x0420), "lumora-emu:0;lumora-emu:3;");
  EXPECT_EQ(paths(0x0422), "lumora-emu:2;");
  EXPECT_EQ(paths(0x0450), "");
  hid_device* dev = hid_open(0x3A7E, 0x0422, nullptr);
  ASSERT_NE(dev, nullptr);
  wchar_t serial[32];
  ASSERT_EQ(hid_get_serial_number_string(dev, serial, 32), 0);
  EXPECT_EQ(std::wstring(serial), L"EMU-2");
  // Feature reports are refused. The serial buffer serves only as scratch space here, which is why
  // its text is compared first.
  EXPECT_EQ(hid_get_feature_report(dev, reinterpret_cast<unsigned char*>(serial), 8), -1);
  hid_close(dev);
}

TEST(EmulatorFraming, TokenSurvivesADaemonRestart) {
  EmulatorFixture emu;
  {
    HidTestDevice dev;
    ASSERT_EQ(status(dev.request(addUser("aaa"))), 0);
    ASSERT_EQ(status(dev.request(hex("02 07 00 03 00 00"))), 0);  // live-finger level 0
    // Slot 1 gets its size before it is plugged in; both settings must survive the restart.
    emu.ctl({"report-size", "1", "512"});
    emu.ctl({"plug", "1"});
  }
  emu.restart();
  HidTestDevice dev;
  ASSERT_TRUE(dev.ok());
  const Bytes info = dev.request(hex("03 16 00 01"));
  // After the zero status come two users, the login user and aaa, and no enrolled finger.
  EXPECT_EQ(Bytes(info.begin() + 5, info.begin() + 10), hex("00 00 02 00 00"));
  EXPECT_EQ(dev.request(hex("03 07 00 03"))[6], 0);
  HidTestDevice second(1);
  EXPECT_EQ(second.reportSize(), 512);
}

TEST(EmulatorFraming, HandleInheritedAcrossForkFailsInsteadOfHanging) {
  EmulatorFixture emu;
  HidTestDevice dev;
  ASSERT_TRUE(dev.ok());
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    uint8_t buffer[64] = {2, 0x03, 0x0D, 0x00, 0x01};
    // Both calls must fail at once with -1; a read result of 0 would be a time-out on a connection
    // that still seemed usable.
    const bool failed = hid_write(dev.raw(), buffer, 64) == -1 && hid_read_timeout(dev.raw(), buffer, 64, 10) == -1;
    hid_close(dev.raw());  // must leave the parent's connection alone
    _exit(failed ? 0 : 1);
  }
  int childStatus = -1;
  ASSERT_EQ(waitpid(child, &childStatus, 0), child);
  EXPECT_TRUE(WIFEXITED(childStatus) && WEXITSTATUS(childStatus) == 0);
  EXPECT_EQ(dev.request(kDeviceState)[1], 0x83) << "the parent's handle still works";
}

TEST(EmulatorFraming, ApduResponsesAreQueuedPerHandle) {
  EmulatorFixture emu;
  HidTestDevice a, b;
  ASSERT_TRUE(a.ok() && b.ok());
  // The current host edition appends a 00 to every APDU.
  const Bytes selectToken = hex("00 A4 04 00 07 D4 10 65 09 90 00 80 00");
  // Differs from the other command only in the last byte of the application id, 99 instead of 80.
  const Bytes selectUnknown = hex("00 A4 04 00 07 D4 10 65 09 90 00 99 00");
  ASSERT_EQ(a.send(kApdu, selectToken), 0);
  ASSERT_EQ(b.send(kApdu, selectUnknown), 0);
  int8_t st = 1;
  // Both commands are sent before any response is fetched, and b asks first although a sent first.
  // A queue shared by the handles would give b the answer meant for a.
  const Bytes fromB = b.receive(kApduResponse, &st);
  ASSERT_EQ(st, 0);
  // 6A 82 is the standard status for a file or application that was not found.
  EXPECT_EQ(fromB, hex("6A 82"));
  const Bytes fromA = a.receive(kApduResponse, &st);
  ASSERT_EQ(st, 0);
  // A fresh token replies in chained mode: the 27-byte FCI waits for GET RESPONSE.
  EXPECT_EQ(fromA, hex("61 1B"));
  b.receive(kApduResponse, &st);
  EXPECT_EQ(st, -42);
}

TEST(EmulatorFixtureTest, DaemonEndsWhenItsTestProcessDies) {
  // The child builds the fixture, so the parent learns the socket path only through this pipe.
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A test that dies without its clean-up: no destructor runs.
    auto* emu = new EmulatorFixture;
    const std::string path = emu->socketPath();
    (void)!write(pipeFds[1], path.c_str(), path.size());
    _exit(0);
  }
  // Without closing its own write end, the parent's read would block forever if the child died
  // before writing.
  close(pipeFds[1]);
  char buffer[256] = {};
  const ssize_t n = read(pipeFds[0], buffer, sizeof buffer - 1);
  close(pipeFds[0]);
  waitpid(child, nullptr, 0);
  ASSERT_GT(n, 0);
  const std::string socket(buffer, static_cast<size_t>(n));
  EXPECT_TRUE(lumora::test::waitUntil([&] {
    // A refused connection means the daemon is gone; a successful one is closed and tried again.
    const int fd = emu::wire::connectTo(socket, nullptr);
    if (fd < 0) return true;
    close(fd);
    return false;
  }, lumora::test::kGenerousWait, std::chrono::milliseconds(10))) << "the daemon outlived its test process";
  std::error_code ignored;
  // The child skipped its clean-up, so the directory holding the socket is removed here; errors do
  // not matter to the test.
  std::filesystem::remove_all(socket.substr(0, socket.rfind('/')), ignored);
}

TEST(EmulatorFraming, CardDelayHoldsTheApduResponseBack) {
  EmulatorFixture emu;
  HidTestDevice dev;
  ASSERT_TRUE(dev.ok());
  // Instruction 164 is 0xA4, the SELECT sent next, so the delay applies to that APDU.
  emu.ctl({"card", "0", R"({"cmd":"inject","cla":0,"ins":164,"delayMs":400})"});
  // send returns once the chunks are written, without waiting for the card, so the delay shows
  // only when the response is requested.
  ASSERT_EQ(dev.send(kApdu, hex("00 A4 04 00 07 D4 10 65 09 90 00 99 00")), 0);
  // The response command is answered only when the delay has passed.
  ASSERT_EQ(dev.write(kApduResponse), 64);
  EXPECT_TRUE(dev.read(100).empty());
  const Bytes reply = dev.read(3000);
  ASSERT_EQ(reply.size(), 64u);
  EXPECT_EQ(status(reply), 0);
}
