// Data-out and data-in phases on 64- and 512-byte reports.
#include <atomic>
#include <chrono>
#include <future>
#include <numeric>
#include <thread>

#include "fake_device_fixture.h"

namespace {

using fakehid::Handle;
using fakehid::Report;

// Exercises the bulk data phases of COrvaneHidSensor against a fake HID device. Data-out tests
// send a buffer and rebuild it from the reports the device recorded, checking chunk numbers, the
// last mark and padding. Data-in tests install a handler that answers the receive command and then
// streams chunks, and compare the returned length and the caller's buffer with what was sent. The
// handler or flood has to be in place before the request is made, since the device answers through
// it. Later tests run the request on another thread so that a phase that never ends fails a
// bounded wait.
std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> v(n);
  // Gives 3, 10, 17 and so on, modulo 256. The values repeat only after 256 bytes, so neighbouring
  // chunks of 58 or 506 bytes differ and a swapped or repeated chunk shows up.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 3);
  return v;
}

// The report count is the length divided by the report size less six header bytes, rounded up:
// 1000 / 58 gives 18, and 1000 / 506 gives 2.
struct DataOutCase {
  int reportSize;
  int length;
  int reports;
};

// WithParamInterface adds the parameter to a fixture that is already a test class; TestWithParam
// would bring in a second Test base.
class DataOutTest : public FakeDeviceTest, public ::testing::WithParamInterface<DataOutCase> {};

TEST_P(DataOutTest, ChunksCarryNumbersLastMarkAndPayload) {
  const DataOutCase& c = GetParam();
  fakehid::Device& d = addEchoDevice(0x0421, c.reportSize);
  COrvaneHidSensor& s = openSensor();
  std::vector<uint8_t> data = pattern(static_cast<size_t>(c.length));
  ASSERT_EQ(s.SendCommand(1285, data.data(), c.length, nullptr), 0);

  auto command = commandsTo(d).at(0);
  EXPECT_TRUE(header(command, PAC_CMD, CMT_SEND_DATA, 0x00, 0x01));
  // The command announces the total length as a big-endian 32-bit value from byte 6, before the
  // first chunk goes out.
  EXPECT_EQ(COrvaneHidParser::GetBE32(command.data() + 6), static_cast<uint32_t>(c.length));

  auto chunks = dataOutTo(d);
  ASSERT_EQ(static_cast<int>(chunks.size()), c.reports);
  std::vector<uint8_t> joined;
  const size_t payload = static_cast<size_t>(c.reportSize - 6);
  for (size_t k = 0; k < chunks.size(); ++k) {
    const Report& r = chunks[k];
    ASSERT_EQ(static_cast<int>(r.size()), c.reportSize);
    EXPECT_EQ(r[1], PAC_DATA_OUT);
    EXPECT_EQ(r[2], 0);
    EXPECT_EQ(r[5], 0);
    bool last = k + 1 == chunks.size();
    // The chunk number is split over two bytes: its high bits share byte 3 with the last mark
    // 0x40, and byte 4 holds the low eight bits.
    EXPECT_EQ(r[3], static_cast<uint8_t>((k >> 8) | (last ? 0x40 : 0))) << k;
    EXPECT_EQ(r[4], static_cast<uint8_t>(k)) << k;
    // Only the last chunk can be short. For 1000 bytes in 64-byte reports, 17 chunks carry 986, so
    // the last holds 14 and bytes 20 to 63 must be zero.
    size_t n = std::min(payload, data.size() - joined.size());
    joined.insert(joined.end(), r.begin() + 6, r.begin() + 6 + static_cast<long>(n));
    if (last)
      for (size_t i = 6 + n; i < r.size(); ++i) EXPECT_EQ(r[i], 0) << "padding at " << i;
  }
  EXPECT_EQ(joined, data);
}

// Lengths 58 and 506 fill one report exactly and must not cause an empty extra one, while 59
// pushes a single byte into a second report.
INSTANTIATE_TEST_SUITE_P(Sizes, DataOutTest,
                         ::testing::Values(DataOutCase{64, 1000, 18}, DataOutCase{512, 1000, 2},
                                           DataOutCase{64, 58, 1}, DataOutCase{64, 59, 2},
                                           DataOutCase{512, 506, 1}, DataOutCase{64, 1, 1}));

TEST_F(FakeDeviceTest, ThousandBytesOn64ByteReportsEndAtChunk17) {
  fakehid::Device& d = addEchoDevice(0x0421, 64);
  COrvaneHidSensor& s = openSensor();
  std::vector<uint8_t> data = pattern(1000);
  ASSERT_EQ(s.SendCommand(1285, data.data(), 1000, nullptr), 0);
  auto chunks = dataOutTo(d);
  ASSERT_EQ(chunks.size(), 18u);
  // Chunk numbers start at 0, so the eighteenth is 17, or 0x11; its high bits are zero and byte 3
  // carries the mark alone.
  EXPECT_EQ(chunks.back()[3], 0x40);
  EXPECT_EQ(chunks.back()[4], 0x11);
}

TEST_F(FakeDeviceTest, RefusedSendDataCommandSendsNoData) {
  fakehid::Device& d = fakehid::addDevice(0x0421, 64);
  // The error answers the command that announces the data, so the request has to end with that
  // status before any chunk is written.
  d.handler = [](Handle& h, const Report& r) { h.reply(r, CTRL_ERR_INVALID_DATA); };
  COrvaneHidSensor& s = openSensor();
  std::vector<uint8_t> data = pattern(100);
  EXPECT_EQ(s.SendCommand(1285, data.data(), 100, nullptr), CTRL_ERR_INVALID_DATA);
  EXPECT_TRUE(dataOutTo(d).empty());
}

TEST_F(FakeDeviceTest, DataOutBeyondTheBufferIsRefused) {
  fakehid::Device& d = addEchoDevice();
  COrvaneHidSensor& s = openSensor();
  std::vector<uint8_t> huge(8 * 1024 * 1024, 1);
  EXPECT_EQ(s.SendRawCommand(PAC_CMD, CMT_SEND_DATA, 1, nullptr, huge.data(), static_cast<int>(huge.size()),
                             nullptr, 0, nullptr, false, false, false),
            ECH_ERR_INVALID_PARAMETER);
  // The length is checked before the command goes out, so the device isn't left waiting for data
  // that never follows.
  EXPECT_TRUE(fakehid::writtenTo(d).empty());
}

struct DataInCase {
  const char* name;
  int reportSize;
  size_t dataBytes;    // bytes the device sends
  uint32_t announced;  // total in the reply
  int lastAt;          // chunk with the last mark (-1: the real last)
  int destination;     // caller's buffer
  int expectedLength;  // data-in length handed out
};

class DataInTest : public FakeDeviceTest, public ::testing::WithParamInterface<DataInCase> {};

TEST_P(DataInTest, LengthIsCutToWhatArrivedAndCopyToTheBuffer) {
  const DataInCase& c = GetParam();
  fakehid::Device& d = fakehid::addDevice(0x0421, c.reportSize);
  std::vector<uint8_t> data = pattern(c.dataBytes);
  d.handler = [&](Handle& h, const Report& r) {
    // Requests other than the receive command get no answer from this handler.
    if (r[2] == CMT_RECEIVE_DATA) h.dataIn(r, data, c.lastAt, c.announced);
  };
  COrvaneHidSensor& s = openSensor();
  // The 16 extra bytes lie beyond the length passed to the call; they must still read 0xEE
  // afterwards.
  std::vector<uint8_t> dest(static_cast<size_t>(c.destination) + 16, 0xEE);
  int length = -1;
  ASSERT_EQ(s.SendRawCommand(PAC_CMD, CMT_RECEIVE_DATA, 0x0021, nullptr, nullptr, 0, dest.data(), c.destination,
                             &length, false, false, false),
            0);
  // The length tells how much arrived, not how much was copied: with 3000 bytes and a 700-byte
  // destination it is 3000, though only 700 are stored.
  EXPECT_EQ(length, c.expectedLength);
  size_t copied = std::min<size_t>(static_cast<size_t>(c.destination), static_cast<size_t>(c.expectedLength));
  for (size_t i = 0; i < copied; ++i) ASSERT_EQ(dest[i], data[i]) << i;
  for (size_t i = static_cast<size_t>(c.destination); i < dest.size(); ++i) ASSERT_EQ(dest[i], 0xEE) << "overrun";
}

// A last mark on chunk 8 ends the phase after nine chunks, 9 x 58 = 522 bytes. When 200 bytes
// arrive but 100 were announced, the announced total wins.
INSTANTIATE_TEST_SUITE_P(
    Phases, DataInTest,
    ::testing::Values(DataInCase{"whole_64", 64, 1000, 1000, -1, 2000, 1000},
                      DataInCase{"whole_512", 512, 1000, 1000, -1, 2000, 1000},
                      DataInCase{"early_last_mark", 64, 1000, 1000, 8, 2000, 522},
                      DataInCase{"announced_less", 64, 200, 100, -1, 2000, 100},
                      DataInCase{"small_destination", 512, 3000, 3000, -1, 700, 3000},
                      DataInCase{"empty", 64, 0, 0, -1, 64, 0}),
    [](const ::testing::TestParamInfo<DataInCase>& info) { return std::string(info.param.name); });

TEST_F(FakeDeviceTest, DataInSkipsForeignReports) {
  fakehid::Device& d = fakehid::addDevice(0x0421, 64);
  std::vector<uint8_t> data = pattern(100);
  d.handler = [&](Handle& h, const Report& r) {
    if (r[2] != CMT_RECEIVE_DATA) return;
    h.reply(r, 0, {0, 0, 0, 100});
    // The 0xAB filling would appear in the destination if this report were taken for a chunk.
    Report foreign(64, 0xAB);
    foreign[0] = 3;
    foreign[1] = 5;
    foreign[5] = 1;  // a status: not a data report
    h.send(foreign);
    for (int k = 0; k < 2; ++k) {
      Report chunk(64, 0);
      chunk[0] = 3;
      chunk[1] = 5;
      chunk[3] = k == 1 ? 0x40 : 0;
      chunk[4] = static_cast<uint8_t>(k);
      // The 100 bytes travel as 58 in chunk 0 and 42 in chunk 1, which carries the last mark.
      std::copy_n(data.begin() + k * 58, k == 0 ? 58 : 42, chunk.begin() + 6);
      h.send(chunk);
    }
  };
  COrvaneHidSensor& s = openSensor();
  std::vector<uint8_t> dest(200);
  int length = 0;
  ASSERT_EQ(s.SendRawCommand(PAC_CMD, CMT_RECEIVE_DATA, 0x21, nullptr, nullptr, 0, dest.data(), 200, &length, false,
                             false, false),
            0);
  EXPECT_EQ(length, 100);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), dest.begin()));
}

// The data-in buffer holds (432 + 4) x 896 bytes after opening a first-kind
// sensor; a device that sends more must not write past it.
TEST_F(FakeDeviceTest, DataInNeverWritesPastTheDataInBuffer) {
  fakehid::Device& d = fakehid::addDevice(0x0421, 512);
  const size_t capacity = (432 + 4) * 896;
  std::vector<uint8_t> data = pattern(capacity + 5000);
  d.handler = [&](Handle& h, const Report& r) {
    if (r[2] == CMT_RECEIVE_DATA) h.dataIn(r, data);
  };
  COrvaneHidSensor& s = openSensor();
  // The destination is larger than both the sensor's buffer and the data sent, so only the
  // sensor's own capacity of 390,656 bytes can limit the result.
  std::vector<uint8_t> dest(capacity + 10000, 0xEE);
  int length = 0;
  ASSERT_EQ(s.SendRawCommand(PAC_CMD, CMT_RECEIVE_DATA, 0x13, nullptr, nullptr, 0, dest.data(),
                             static_cast<int>(dest.size()), &length, false, false, false),
            0);
  EXPECT_EQ(length, static_cast<int>(capacity));
  EXPECT_TRUE(std::equal(dest.begin(), dest.begin() + static_cast<long>(capacity), data.begin()));
  EXPECT_EQ(dest[capacity], 0xEE);
}

// A device that streams data-in chunks and never marks one last: the APDU
// reply's receive waits without limit, so the phase must end by itself once
// the announced bytes have come (and after a bounded number of other
// reports), not when the device stops.
TEST_F(FakeDeviceTest, DataInWithoutALastMarkEndsAtTheAnnouncedLength) {
  struct Case {
    const char* name;
    uint8_t status;  // of every streamed report: 0 a data chunk, else one to skip
    int expectedLength;
  } cases[] = {{"data chunks", 0, 100}, {"reports that are not data", 1, 0}};
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakehid::Device& d = fakehid::addDevice(0x0421, 64);
    std::atomic<bool> streaming{false}, stop{false};
    d.handler = [&](Handle& h, const Report& r) {
      if (r[2] != CMT_RECEIVE_DATA) return;
      h.reply(r, 0, {0, 0, 0, 100});
      // Set after the reply is queued, so that no streamed report can come ahead of the announced
      // length of 100.
      streaming = true;
    };
    std::thread device([&] {
      while (!stop) {
        if (streaming) {
          Report chunk(64, 0x5A);
          chunk[0] = 3;
          chunk[1] = PAC_DATA_IN;
          chunk[2] = 0;
          chunk[3] = 0;  // never the last mark
          chunk[5] = c.status;
          fakehid::sendToAll(d, chunk);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    // Devices from earlier rounds stay registered in this loop, so each round opens the next
    // index.
    COrvaneHidSensor& s = openSensor(index++);
    std::vector<uint8_t> dest(200);
    int length = -1;
    auto call = std::async(std::launch::async, [&] {
      return s.SendRawCommand(PAC_CMD, CMT_RECEIVE_DATA, 0x21, nullptr, nullptr, 0, dest.data(), 200, &length,
                              false, false, true);
    });
    // The wait is bounded in real time, so an endless phase is seen as a failed check while the
    // device is still streaming.
    const bool ended = call.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    stop = true;
    // The thread uses this round's locals by reference and must be joined before they go out of
    // scope.
    device.join();
    EXPECT_TRUE(ended) << "the data phase went on while the device streamed";
    EXPECT_EQ(call.get(), 0);
    // Two chunks bring 116 payload bytes, of which the announced 100 count; skipped reports add
    // nothing, so that case ends with 0.
    EXPECT_EQ(length, c.expectedLength);
  }
}

// A data phase without time limit (the APDU reply's) on a device that keeps
// sending: reports of no concern, or chunks that never carry the last mark.
// The phase still ends, with no more than the device announced.
TEST_F(FakeDeviceTest, DataInEndsOnADeviceThatKeepsSending) {
  struct Case {
    const char* name;
    uint8_t status;  // of the flooding data report: not 0 is of no concern
  } cases[] = {{"foreign reports", 1}, {"chunks without end", 0}};
  // The time-out of 2000 ms set below passes in about 2 ms of real time, while the 30-second wait
  // on the future stays real.
  plat::setClockSpeedup(1000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the previous round's device, so that index 0 is the one added here.
    fakehid::reset();
    fakehid::Device& d = fakehid::addDevice(0x0421, 64);
    d.handler = [](Handle& h, const Report& r) {
      if (r[2] == CMT_RECEIVE_DATA) h.reply(r, 0, {0, 0, 0, 100});
    };
    Report flood(64, 0x5A);
    flood[0] = HID_REPORT_DATA_IN;
    flood[1] = PAC_DATA_IN;
    flood[2] = 0;
    flood[3] = 0;  // no last mark
    flood[5] = c.status;
    fakehid::setFlood(d, flood);
    COrvaneHidSensor sensor;
    ASSERT_EQ(sensor.Open(0), 1);
    sensor.SetTimeout(2000);
    std::vector<uint8_t> dest(200);
    int length = -1;
    auto request = std::async(std::launch::async, [&] {
      return sensor.SendRawCommand(PAC_CMD, CMT_RECEIVE_DATA, 0x63, nullptr, nullptr, 0, dest.data(),
                                   static_cast<int>(dest.size()), &length, false, false, true);
    });
    const bool ended = request.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    fakehid::setFlood(d, {});  // lets a stuck phase go, so the test ends either way
    EXPECT_TRUE(ended) << "the data phase never ended";
    EXPECT_EQ(request.get(), 0);
    EXPECT_GE(length, 0);
    // Both cases share this range: the announced 100 bytes are the ceiling, however many flooded
    // chunks were accepted before the phase ended.
    EXPECT_LE(length, 100);
  }
}

TEST_F(FakeDeviceTest, DataInRefusalHasNoDataPhase) {
  fakehid::Device& d = fakehid::addDevice(0x0421, 64);
  // A refused receive command must return the device's status directly; no chunk follows, so
  // waiting for data would end in a different result.
  d.handler = [](Handle& h, const Report& r) { h.reply(r, CTRL_ERR_BUFFER_IS_NOT_READY); };
  COrvaneHidSensor& s = openSensor();
  uint8_t dest[64];
  int length = 77;
  EXPECT_EQ(s.SendRawCommand(PAC_CMD, CMT_RECEIVE_DATA, 0x63, nullptr, nullptr, 0, dest, 64, &length, false, false,
                             false),
            CTRL_ERR_BUFFER_IS_NOT_READY);
}

}  // namespace
