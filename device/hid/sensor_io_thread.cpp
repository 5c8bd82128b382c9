// The I/O thread of COrvaneHidSensor: performs the HID traffic of each
// request the caller hands over through the state word.
#include <algorithm>
#include <cstring>

#include "device/hid/hid_edition.h"
#include "device/hid/orvane_hid_sensor.h"
#include "platform/clock.h"
#include "platform/debug_sink.h"

namespace {

constexpr uint64_t kIdleSleepMs = 5;
constexpr uint64_t kPollReadMs = 100;
// Longest single hidapi wait, so a stop request is seen promptly.
constexpr uint64_t kReadSliceMs = 100;
constexpr uint64_t kSecondReplyWaitFactor = 2;
// Reports of no concern dropped in a row at the most, before a request and
// within a data phase: a device that keeps sending must not hold the thread
// (and whoever waits for it) forever.
constexpr int kMaxDroppedReports = 64;

bool isReply(const uint8_t* report, int length, const uint8_t* request) {
  return length > HidPacket::kStatus && COrvaneHidParser::IsReplyTo(report, request);
}

int8_t statusOf(const uint8_t* report) { return static_cast<int8_t>(report[HidPacket::kStatus]); }

}  // namespace

void COrvaneHidSensor::IoThreadProc() {
  m_bIoThreadRunning = 1;
  IoThreadLoop();
  m_bIoThreadRunning = 0;
}

void COrvaneHidSensor::IoThreadLoop() {
  while (!m_bStopRequested.load()) {
    switch (m_nState.load()) {
      case kCommand:
        RunCommand();
        break;
      case kCommandDataIn:
        RunCommandDataIn();
        break;
      case kDataOut:
        RunDataOut();
        break;
      case kWriteThenPoll:
        RunWriteThenPoll();
        break;
      case kPolling:
        PollOnce();
        break;
      case kSecondChannel:
        RunSecondChannel();
        break;
      case kStopThread:
        return;
      default:
        plat::sleepMs(kIdleSleepMs);
        break;
    }
  }
}

int COrvaneHidSensor::ReadWithin(uint8_t* buffer, uint64_t clockMs) {
  const uint64_t deadline = plat::tickCount() + clockMs;
  for (;;) {
    if (m_bStopRequested.load()) return 0;
    uint64_t now = plat::tickCount();
    uint64_t slice = now >= deadline ? 0 : std::min(deadline - now, kReadSliceMs);
    int n = ReadReport(buffer, m_nReportSize, static_cast<int>(slice));
    if (n != 0) return n < 0 ? -1 : n;
    if (slice == 0) return 0;
  }
}

void COrvaneHidSensor::DrainReplies(uint8_t* buffer) {
  for (int drained = 0; drained < kMaxDroppedReports && !m_bStopRequested.load(); ++drained) {
    int n = ReadReport(buffer, m_nReportSize, 0);
    if (n <= 0) return;
    AbsorbPolledReply(buffer, n);
  }
}

// A reply of the outstanding polled request that turns up while another
// report is awaited (a second-channel reply, a drain) completes the poll
// instead of being lost: a no-time-limit capture would otherwise wait for a
// reply the device already sent.
bool COrvaneHidSensor::AbsorbPolledReply(const uint8_t* report, int length) {
  if (!m_bPolling.load() || !isReply(report, length, m_command.data())) return false;
  if (report != m_reply.data()) std::memcpy(m_reply.data(), report, std::min<size_t>(length, m_reply.size()));
  m_nResult = statusOf(report);
  m_bReplyMatched = true;
  m_bPolling = false;
  m_nLastOperation = 0;
  return true;
}

void COrvaneHidSensor::FinishPrimary(int lastOperation) {
  m_nLastOperation = lastOperation;
  m_nState = kIdle;
}

void COrvaneHidSensor::RunCommand() {
  DrainReplies(m_reply.data());
  int written = 0;
  if (WriteReport(m_command.data(), m_nReportSize, &written) != CTRL_SUCCESS) {
    m_nResult = ECH_ERR_NOT_RESPOND;
  } else {
    int n = ReadWithin(m_reply.data(), static_cast<uint64_t>(GetTimeout()));
    if (n > 0) {
      bool matched = isReply(m_reply.data(), n, m_command.data());
      m_nResult = matched ? statusOf(m_reply.data()) : static_cast<int8_t>(ECH_ERR_NACK);
      m_bReplyMatched = matched;
    } else {
      // No reply at all: a time-out, never the result of an earlier request;
      // a failed read means the device is gone.
      m_nResult = static_cast<int8_t>(n == 0 ? ECH_ERR_TIMEOUT : ECH_ERR_NOT_RESPOND);
    }
  }
  FinishPrimary(kCommand);
  plat::sleepMs(kIdleSleepMs);
}

void COrvaneHidSensor::RunWriteThenPoll() {
  DrainReplies(m_reply.data());
  int written = 0;
  if (WriteReport(m_command.data(), m_nReportSize, &written) != CTRL_SUCCESS) {
    m_nResult = ECH_ERR_NOT_RESPOND;
    FinishPrimary(kWriteThenPoll);
    return;
  }
  m_bPolling = true;
  m_nLastOperation = kWriteThenPoll;
  int expected = kWriteThenPoll;
  if (m_nState.compare_exchange_strong(expected, kPolling)) PollOnce();
}

void COrvaneHidSensor::PollOnce() {
  if (!m_bPolling.load()) {
    // The polled reply already came in during a second-channel exchange.
    int expected = kPolling;
    m_nState.compare_exchange_strong(expected, kIdle);
    return;
  }
  int n = ReadReport(m_reply.data(), m_nReportSize, static_cast<int>(kPollReadMs));
  if (n < 0) {
    // The device is gone: end the wait instead of polling forever.
    m_nResult = ECH_ERR_NOT_RESPOND;
    m_bPolling = false;
    m_nLastOperation = 0;
  } else if (n == 0 || !AbsorbPolledReply(m_reply.data(), n)) {
    m_nLastOperation = kPolling;  // nothing, or a report of no concern: dropped
    return;
  }
  int expected = kPolling;
  // A second-channel caller may have taken the word; it returns to idle
  // after that exchange, as the poll is over.
  m_nState.compare_exchange_strong(expected, kIdle);
}

void COrvaneHidSensor::RunSecondChannel() {
  uint8_t* reply = m_secondReply.data();
  DrainReplies(reply);
  int written = 0;
  if (WriteReport(m_secondCommand.data(), m_nReportSize, &written) != CTRL_SUCCESS) {
    m_nSecondResult = ECH_ERR_NOT_RESPOND;
  } else {
    const uint64_t deadline = plat::tickCount() + kSecondReplyWaitFactor * GetTimeout();
    for (;;) {
      uint64_t now = plat::tickCount();
      int n = ReadWithin(reply, now >= deadline ? 0 : deadline - now);
      if (n <= 0) {
        m_nSecondResult = n == 0 ? ECH_ERR_TIMEOUT : ECH_ERR_NOT_RESPOND;
        if (n < 0 && m_bPolling.load()) {
          m_nResult = ECH_ERR_NOT_RESPOND;
          m_bPolling = false;
        }
        break;
      }
      if (isReply(reply, n, m_secondCommand.data())) {
        m_nSecondResult = statusOf(reply);
        break;
      }
      if (AbsorbPolledReply(reply, n)) continue;
      m_nSecondResult = ECH_ERR_NACK;
      break;
    }
  }
  m_nState = m_bPolling.load() ? kPolling : kIdle;
  m_nSecondDone.fetch_add(1);
}

void COrvaneHidSensor::RunDataOut() {
  {
    std::lock_guard<std::mutex> lock(m_bufferC.mutex());
    WriteDataOutChunks();
    m_bufferC.clear();
  }
  m_nDataOutLength = 0;
  FinishPrimary(kDataOut);
}

void COrvaneHidSensor::WriteDataOutChunks() {
  const size_t payload = static_cast<size_t>(m_nReportSize - HidPacket::kValue);
  const size_t total = std::min(static_cast<size_t>(std::max(m_nDataOutLength.load(), 0)), m_bufferC.capacity());
  const uint8_t* data = m_bufferC.data();
  uint8_t* report = m_dataOutReport.data();
  size_t sent = 0;
  for (uint32_t chunk = 0; sent < total || chunk == 0; ++chunk) {
    size_t n = std::min(payload, total - sent);
    bool last = sent + n >= total;
    std::memset(report + 1, 0, m_dataOutReport.size() - 1);
    report[HidPacket::kType] = PAC_DATA_OUT;
    report[HidPacket::kSubCodeHigh] = static_cast<uint8_t>(((chunk >> 8) & 0xFF) + (last ? HidPacket::kLastChunk : 0));
    report[HidPacket::kSubCodeLow] = static_cast<uint8_t>(chunk & 0xFF);
    std::memcpy(report + HidPacket::kValue, data + sent, n);
    int written = 0;
    if (WriteReport(report, m_nReportSize, &written) != CTRL_SUCCESS) {
      // A lost chunk means the device never got the data: say so.
      m_nResult = ECH_ERR_NOT_RESPOND;
      break;
    }
    sent += n;
    if (last) break;
  }
  plat::secureZero(report + HidPacket::kValue, m_dataOutReport.size() - HidPacket::kValue);
}

void COrvaneHidSensor::RunCommandDataIn() {
  m_nDataInLength = 0;
  DrainReplies(m_reply.data());
  const uint64_t wait = 2ULL * static_cast<uint64_t>(GetTimeout());
  int written = 0;
  if (WriteReport(m_command.data(), m_nReportSize, &written) != CTRL_SUCCESS) {
    m_nResult = ECH_ERR_NOT_RESPOND;
    FinishPrimary(kCommandDataIn);
    return;
  }
  int n = ReadWithin(m_reply.data(), wait);
  if (n != m_nReportSize) {
    m_nResult = ECH_ERR_NOT_RESPOND;
    FinishPrimary(kCommandDataIn);
    return;
  }
  const uint8_t* reply = m_reply.data();
  if (!isReply(reply, n, m_command.data())) {
    // A report of another request, whatever its status, says nothing about
    // this one; no data phase follows it.
    m_nResult = ECH_ERR_NACK;
    FinishPrimary(kCommandDataIn);
    return;
  }
  m_bReplyMatched = true;
  const int8_t status = statusOf(reply);
  if (status == CTRL_SUCCESS) {
    const uint64_t started = plat::tickCount();
    const uint32_t announced = GetBE32(reply + HidPacket::kValue);
    const size_t payload = static_cast<size_t>(m_nReportSize - HidPacket::kValue);
    size_t received = 0;
    size_t stored = 0;
    std::lock_guard<std::mutex> lock(m_bufferB.mutex());
    uint8_t* in = m_dataInReport.data();
    // The phase ends at the chunk marked last. A device that never marks one
    // (the APDU reply's caller waits without limit) ends it once the
    // announced bytes, at most the buffer's, have come, or after twice as
    // many reports as they take.
    const size_t expected = std::min<size_t>(announced, m_bufferB.capacity());
    const size_t reportLimit = 2 * (expected / payload + 1);
    int dropped = 0;
    for (size_t reads = 0; reads < reportLimit; ++reads) {
      int got = ReadWithin(in, wait);
      if (got != m_nReportSize) break;
      if (in[HidPacket::kType] != PAC_DATA_IN || in[HidPacket::kCode] != 0 || in[HidPacket::kStatus] != 0) {
        if (++dropped > kMaxDroppedReports) break;
        continue;
      }
      dropped = 0;
      // Never beyond the data-in buffer, whatever the device announces; a
      // full buffer ends the phase.
      size_t room = m_bufferB.capacity() - stored;
      if (room == 0) break;
      size_t n = std::min(payload, room);
      std::memcpy(m_bufferB.data() + stored, in + HidPacket::kValue, n);
      stored += n;
      m_bufferB.noteWritten(stored);
      received += payload;
      if (in[HidPacket::kSubCodeHigh] & HidPacket::kLastChunk) break;
      if (received >= expected) break;
    }
    plat::secureZero(in + HidPacket::kValue, m_dataInReport.size() - HidPacket::kValue);
    m_nDataInLength = static_cast<int>(std::min<size_t>({announced, received, stored}));
    if (HidEdition::kReportsTransferTime)
      plat::debugPrintf("data transfer cost (%d ms)\n", static_cast<int>(plat::tickCount() - started));
  }
  m_nResult = status;
  FinishPrimary(kCommandDataIn);
}
