// Open, report size, device search, transactions, time-outs, the second
// channel and the I/O thread, against the hidapi stand-in.
#include <atomic>
#include <future>
#include <thread>

#include "device/hid/hid_edition.h"
#include "fake_device_fixture.h"

namespace {

using fakehid::Handle;
using fakehid::Report;
using fakehid::SizeAnswer;

TEST_F(FakeDeviceTest, ReportSizeComesFromTheSizeQuery) {
  struct {
    SizeAnswer answer;
    int deviceSize;
    int expected;
  } cases[] = {{SizeAnswer::Small, 64, 64}, {SizeAnswer::Large, 512, 512}, {SizeAnswer::Refuse, 512, 512},
               {SizeAnswer::Silent, 512, 512}};
  for (const auto& c : cases) {
    fakehid::reset();
    fakehid::Device& d = addEchoDevice(0x0421, c.deviceSize);
    d.sizeAnswer = c.answer;
    COrvaneHidSensor sensor;
    ASSERT_EQ(sensor.Open(0), 1);
    EXPECT_EQ(sensor.GetReportSize(), c.expected);
    // The engine then speaks in reports of that size.
    EXPECT_EQ(sensor.SendCommand(3359, nullptr, 0, nullptr), 0);
    auto commands = commandsTo(d);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(static_cast<int>(commands[0].size()), c.expected);
  }
}

TEST_F(FakeDeviceTest, ReopeningOnADeviceWithLargerReportsResizesTheBuffers) {
  fakehid::Device& small = addEchoDevice(0x0421, 64);
  fakehid::Device& large = addEchoDevice(0x0422, 512);
  COrvaneHidSensor& s = newSensor();
  ASSERT_EQ(s.Open(0), 1);
  EXPECT_EQ(s.GetReportSize(), 64);
  small.unplugged = true;  // the next search finds the 0x0422 device first
  ASSERT_EQ(s.Open(0), 1);
  EXPECT_EQ(s.GetProductId(), 0x0422);
  EXPECT_EQ(s.GetReportSize(), 512);
  EXPECT_EQ(s.SendCommand(3359, nullptr, 0, nullptr), 0);
  EXPECT_EQ(commandsTo(large).back().size(), 512u);
}

TEST_F(FakeDeviceTest, OpenSearchesProductIdsInOrderAndCountsDevices) {
  fakehid::Device& first = addEchoDevice(0x0421);
  fakehid::Device& second = addEchoDevice(0x0421);
  addEchoDevice(0x0422);
  EXPECT_EQ(COrvaneHidSensor::getDeviceCount(), 3);

  COrvaneHidSensor& s = newSensor();
  ASSERT_EQ(s.Open(1), 1);
  EXPECT_STREQ(s.GetDevicePath(), second.path.c_str());
  EXPECT_EQ(s.GetDeviceIndex(), 1);
  EXPECT_EQ(s.GetSensorKind(), 0);
  ASSERT_EQ(s.Open(0), 1);
  EXPECT_STREQ(s.GetDevicePath(), first.path.c_str());
  // 0x0421 has devices but not three of them: the search stops there.
  EXPECT_EQ(s.Open(2), 0);
  EXPECT_FALSE(s.IsDeviceOpen());
  EXPECT_EQ(s.GetDeviceIndex(), -1);
}

TEST_F(FakeDeviceTest, FailedOpenByPathHandsTheSearchOn) {
  fakehid::Device& broken = addEchoDevice(0x0420);
  broken.failOpen = true;
  addEchoDevice(0x0441);
  COrvaneHidSensor& s = newSensor();
  ASSERT_EQ(s.Open(0), 1);
  EXPECT_EQ(s.GetProductId(), 0x0441);
  EXPECT_EQ(s.GetSensorKind(), 1);
  EXPECT_EQ(s.GetLargeImageWidth(), 1240);
}

TEST_F(FakeDeviceTest, ProductId0450DependsOnTheEdition) {
  addEchoDevice(0x0450);
  EXPECT_EQ(COrvaneHidSensor::getDeviceCount(), 1);
  COrvaneHidSensor& s = newSensor();
  if (HidEdition::kAccepts0450) {
    EXPECT_EQ(s.Open(0), 1);
    EXPECT_EQ(s.GetSensorKind(), 1);
  } else {
    EXPECT_EQ(s.Open(0), 0);
    // Opened at the control level all the same.
    EXPECT_TRUE(s.IsDeviceOpen());
    EXPECT_EQ(s.GetProductId(), 0x0450);
  }
}

TEST_F(FakeDeviceTest, NoDeviceMeansNoOpenAndNotInitialised) {
  COrvaneHidSensor& s = newSensor();
  EXPECT_EQ(s.Open(0), 0);
  EXPECT_EQ(s.SendCommand(3359, nullptr, 0, nullptr), ECH_ERR_NOT_INITIALIZED);
  EXPECT_EQ(s.SendRawCommand(PAC_GET, VAT_DEV_INFO, 0, nullptr, nullptr, 0, nullptr, 0, nullptr, false, false, false),
            ECH_ERR_NOT_INITIALIZED);
  EXPECT_EQ(COrvaneHidSensor::getDeviceCount(), 0);
}

TEST_F(FakeDeviceTest, ReplyStatusAndReplyCopy) {
  fakehid::Device& d = fakehid::addDevice(0x0421, 64);
  d.handler = [](Handle& h, const Report& r) { h.reply(r, -36, {0x11, 0x22, 0x33}); };
  COrvaneHidSensor& s = openSensor();
  uint8_t buffer[63] = {};
  EXPECT_EQ(s.SendCommand(3359, buffer, sizeof buffer, nullptr), CTRL_ERR_ALREADY_USER_EXIST);
  EXPECT_EQ(buffer[0], 0x83);
  EXPECT_EQ(buffer[4], 0xDC);  // the status byte
  EXPECT_EQ(buffer[5], 0x11);
  EXPECT_EQ(buffer[7], 0x33);
  EXPECT_EQ(s.GetLastResponse()[5], 0x11);
}

// No reply: a time-out result, never the status of the request before it;
// a report of another request: -111.
TEST_F(FakeDeviceTest, MissingAndStrayRepliesGiveTheirOwnResults) {
  fakehid::Device& d = fakehid::addDevice(0x0421, 64);
  d.handler = [](Handle& h, const Report& r) {
    if (r[2] == VAT_DEV_INFO) h.reply(r, -5);
    if (r[2] == VAT_DB_INFO) {
      Report other = r;
      other[2] = VAT_LAST_STATUS;
      h.reply(other, 0);
    }
    // VAT_HID_PROTOCOL_VER: silence
  };
  COrvaneHidSensor& s = openSensor();
  uint8_t buffer[63] = {0x77};
  EXPECT_EQ(s.SendCommand(3359, nullptr, 0, nullptr), CTRL_ERR_NOT_AUTHORIZED);
  // Only the silent request waits its time-out out. The I/O thread reads
  // for one time-out, its caller waits two before it closes the device:
  // 1.5 s real between them, room for a loaded machine.
  s.SetTimeout(1500);
  EXPECT_EQ(s.SendCommand(3363, buffer, sizeof buffer, nullptr), ECH_ERR_TIMEOUT);
  EXPECT_EQ(buffer[0], 0x77) << "no stale reply copied";
  s.SetTimeout(COrvaneHidSensor::kDefaultTimeoutMs);
  EXPECT_EQ(s.SendCommand(260, buffer, sizeof buffer, nullptr), ECH_ERR_NACK);
  EXPECT_TRUE(s.IsDeviceOpen());
}

TEST_F(FakeDeviceTest, InconsistentRequestsAreRefusedWithoutTouchingTheDevice) {
  fakehid::Device& d = addEchoDevice();
  COrvaneHidSensor& s = openSensor();
  HidCommandDescriptor desc;
  uint8_t buf[8] = {};
  struct {
    const HidCommandDescriptor* descriptor;
    const uint8_t* source;
    int sourceLength;
    uint8_t* destination;
    int destinationLength;
    bool receive, send, second, poll;
  } cases[] = {
      {nullptr, nullptr, 0, nullptr, 0, false, false, false, false},
      {&desc, nullptr, 0, nullptr, 0, true, false, false, false},
      {&desc, nullptr, 0, buf, 0, true, false, false, false},
      {&desc, nullptr, 0, nullptr, 0, false, true, false, false},
      {&desc, buf, -1, nullptr, 0, false, true, false, false},
      {&desc, nullptr, 0, nullptr, 0, false, false, true, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(s.Transact(c.descriptor, c.source, c.sourceLength, c.destination, c.destinationLength, nullptr,
                         c.receive, c.send, false, c.second, c.poll, false),
              ECH_ERR_INVALID_COMMAND);
  EXPECT_TRUE(fakehid::writtenTo(d).empty());
}

// While a capture is polled, the stop goes over the second channel at once;
// the stopped capture then answers -47, whichever of the two replies the
// device sends first.
TEST_F(FakeDeviceTest, StopOverTheSecondChannelEndsAPolledCapture) {
  for (bool captureReplyFirst : {false, true}) {
    fakehid::reset();
    fakehid::Device& d = fakehid::addDevice(0x0421, 64);
    auto capture = std::make_shared<Report>();
    d.handler = [capture, captureReplyFirst](Handle& h, const Report& r) {
      if (header(r, PAC_CMD, CMT_CAPTURE, 0, CCT_SINGLE)) *capture = r;
      if (header(r, PAC_CMD, CMT_CAPTURE, 0, CCT_STOP)) {
        if (captureReplyFirst) h.reply(*capture, CTRL_ERR_CAPTURE_ABORTED);
        h.reply(r, 0);
        if (!captureReplyFirst) h.reply(*capture, CTRL_ERR_CAPTURE_ABORTED);
      }
    };
    COrvaneHidSensor sensor;
    ASSERT_EQ(sensor.Open(0), 1);
    std::atomic<int> captureResult{1};
    std::thread worker([&] { captureResult = sensor.SendCommand(768, nullptr, 0, nullptr); });
    while (sensor.GetState() != COrvaneHidSensor::kPolling) plat::sleepMs(1);
    EXPECT_EQ(sensor.StopCapture(), 0);
    worker.join();
    EXPECT_EQ(captureResult.load(), CTRL_ERR_CAPTURE_ABORTED) << captureReplyFirst;
    EXPECT_EQ(sensor.GetState(), COrvaneHidSensor::kIdle);
  }
}

TEST_F(FakeDeviceTest, UnplugDuringPollingEndsTheWait) {
  fakehid::Device& d = fakehid::addDevice(0x0421, 64);
  d.handler = [](Handle&, const Report&) {};  // the capture never answers
  COrvaneHidSensor& s = openSensor();
  std::atomic<int> result{1};
  std::thread worker([&] { result = s.SendCommand(768, nullptr, 0, nullptr); });
  while (s.GetState() != COrvaneHidSensor::kPolling) plat::sleepMs(1);
  fakehid::setUnplugged(d, true);
  worker.join();
  EXPECT_EQ(result.load(), ECH_ERR_NOT_RESPOND);
}

// A WaitIdle time-out closes the device and stops the I/O thread; the next
// SendCommand starts the thread again and fails for want of a handle.
TEST_F(FakeDeviceTest, IoThreadRestartsAfterAWaitIdleTimeout) {
  fakehid::Device& d = fakehid::addDevice(0x0421, 64);
  d.handler = [](Handle&, const Report&) {};
  COrvaneHidSensor& s = openSensor();
  plat::setClockSpeedup(1000);
  s.SetTimeout(2000);
  EXPECT_EQ(s.SendCommand(1541, nullptr, 0, nullptr), ECH_ERR_TIMEOUT);  // polled, time-limited
  EXPECT_FALSE(s.IsDeviceOpen());
  EXPECT_FALSE(s.IsIoThreadRunning());
  EXPECT_EQ(s.GetState(), COrvaneHidSensor::kStopThread);
  // Roomy waits in real time from here on: only the first one was meant to run out.
  plat::setClockSpeedup(1);
  s.SetTimeout(COrvaneHidSensor::kDefaultTimeoutMs);
  EXPECT_EQ(s.SendCommand(3359, nullptr, 0, nullptr), ECH_ERR_NOT_RESPOND);
  EXPECT_TRUE(s.IsIoThreadRunning());
  EXPECT_EQ(s.GetState(), COrvaneHidSensor::kIdle);
  // Opening again brings the device back.
  d.handler = [](Handle& h, const Report& r) { h.reply(r, 0); };
  ASSERT_EQ(s.Open(0), 1);
  EXPECT_EQ(s.SendCommand(3359, nullptr, 0, nullptr), 0);
}

// A device that keeps sending stray reports must not hold the engine, and
// whoever waits for it, forever: the request still ends.
TEST_F(FakeDeviceTest, AFloodingDeviceDoesNotHangARequest) {
  fakehid::Device& d = addEchoDevice();
  // Real time: the echo answers at once, and a time-out of a few
  // milliseconds would run out on a loaded machine before it does.
  COrvaneHidSensor& s = openSensor();
  s.SetTimeout(2000);
  Report stray(64, 0);
  stray[0] = HID_REPORT_REPLY;
  stray[1] = PAC_GET | PAC_ECHO;
  stray[2] = VAT_LAST_STATUS;  // a reply to nothing asked
  fakehid::setFlood(d, stray);
  auto request = std::async(std::launch::async, [&s] { return s.SendCommand(3359, nullptr, 0, nullptr); });
  const bool ended = request.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  fakehid::setFlood(d, {});  // lets a stuck engine go, so the test ends either way
  EXPECT_TRUE(ended) << "the request never ended";
  EXPECT_EQ(request.get(), 0) << "its reply came in the flood";
  EXPECT_EQ(s.SendCommand(3359, nullptr, 0, nullptr), 0);
}

// A close from another thread while a request waits for its reply leaves
// that request a time-out, not the result of the request before it.
TEST_F(FakeDeviceTest, CloseDuringARequestGivesNoStaleResult) {
  fakehid::Device& d = fakehid::addDevice(0x0421, 64);
  d.handler = [](Handle& h, const Report& r) {
    if (r[2] == VAT_DEV_INFO) h.reply(r, CTRL_ERR_NOT_AUTHORIZED);
  };
  COrvaneHidSensor& s = openSensor();
  ASSERT_EQ(s.SendCommand(3359, nullptr, 0, nullptr), CTRL_ERR_NOT_AUTHORIZED);
  std::atomic<int> result{1};
  std::thread caller([&] { result = s.SendCommand(3363, nullptr, 0, nullptr); });  // never answered
  while (s.GetState() != COrvaneHidSensor::kCommand) plat::sleepMs(1);
  plat::sleepMs(30);
  s.Close();
  caller.join();
  EXPECT_EQ(result.load(), ECH_ERR_TIMEOUT);
}

// A second-channel request that cannot get its turn reports the failure.
TEST_F(FakeDeviceTest, SecondChannelWaitFailureIsNotSuccess) {
  fakehid::Device& d = fakehid::addDevice(0x0421, 64);
  std::atomic<bool> trickle{true};
  std::atomic<bool> replied{false};
  d.handler = [&replied](Handle& h, const Report& r) {
    // A data-in phase that goes on for far longer than the wait: chunks
    // without the last mark, of a total larger than the data-in buffer (the
    // phase ends only when that buffer is full, thousands of chunks later).
    if (r[2] != CMT_RECEIVE_DATA) return;
    h.reply(r, 0, {0xFF, 0xFF, 0xFF, 0xFF});
    replied = true;
  };
  COrvaneHidSensor& s = openSensor();
  // The phase ends once the data-in buffer is full: at the APDU reply's
  // 4 MiB that takes over 70,000 chunks, far beyond the stop's wait.
  s.ReserveDataBuffers(COrvaneHidSensor::kReplyBufferSize);
  // The stop waits twice the time-out for its turn, the data-in phase twice
  // the time-out for each chunk, and its caller 60 clock seconds in all. At
  // 15 clock seconds the stop gives up after 30 while chunks come every
  // 200 us, and 30 before the caller would: 3 s real either way at this
  // speed-up, room for a loaded machine.
  plat::setClockSpeedup(10);
  s.SetTimeout(15000);
  std::thread feeder([&] {
    Report chunk(64, 0);
    chunk[0] = 3;
    chunk[1] = 5;
    while (!replied) std::this_thread::yield();
    while (trickle) {
      fakehid::sendToAll(d, chunk);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  uint8_t dest[64];
  int length = 0;
  std::thread receiver([&] {
    s.SendRawCommand(PAC_CMD, CMT_RECEIVE_DATA, 0x0063, nullptr, nullptr, 0, dest, sizeof dest, &length, false,
                     false, true);
  });
  while (!replied) plat::sleepMs(1);
  EXPECT_EQ(s.StopCapture(), ECH_ERR_TIMEOUT);
  trickle = false;
  feeder.join();
  receiver.join();
}

TEST_F(FakeDeviceTest, DestroyingAnOpenSensorStopsItsThreadAndClosesTheHandle) {
  addEchoDevice();
  {
    COrvaneHidSensor s;
    ASSERT_EQ(s.Open(0), 1);
    EXPECT_TRUE(s.IsIoThreadRunning());
    EXPECT_EQ(fakehid::openHandles(), 1);
  }
  EXPECT_EQ(fakehid::openHandles(), 0);
}

TEST_F(FakeDeviceTest, TwoSensorsOnOneDeviceEachGetTheirOwnReplies) {
  fakehid::Device& d = fakehid::addDevice(0x0421, 64);
  d.handler = [](Handle& h, const Report& r) { h.reply(r, static_cast<int8_t>(-r[2])); };
  COrvaneHidSensor& a = openSensor();
  COrvaneHidSensor& b = openSensor();
  std::atomic<int> failures{0};
  auto drive = [&failures](COrvaneHidSensor& s, HidCommandId id, int expected) {
    for (int i = 0; i < 200; ++i)
      if (s.SendCommand(id, nullptr, 0, nullptr) != expected) ++failures;
  };
  std::thread ta(drive, std::ref(a), HidCommandId(3359), -VAT_DEV_INFO);
  std::thread tb(drive, std::ref(b), HidCommandId(260), -VAT_DB_INFO);
  ta.join();
  tb.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace

namespace {

// hidapi's state is shared by every library of the process: HID objects
// coming and going never end it under another library's feet.
TEST_F(FakeDeviceTest, HidapiStartsOnceAndIsNotEndedByTheLastObject) {
  addEchoDevice();
  for (int round = 0; round < 3; ++round) {
    COrvaneHidSensor s;
    ASSERT_EQ(s.Open(0), 1);
    EXPECT_GE(HidapiUser::liveObjects(), 1);
  }
  EXPECT_EQ(HidapiUser::liveObjects(), 0);
  EXPECT_EQ(fakehid::initCalls(), 1);
  EXPECT_EQ(fakehid::exitCalls(), 0);
}

}  // namespace
