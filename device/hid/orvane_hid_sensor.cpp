// The caller's side of the engine: Open, buffers, waits and transactions.
#include "device/hid/orvane_hid_sensor.h"

#include <algorithm>
#include <cstring>

#include "device/hid/crypto_library_loader.h"
#include "device/hid/hid_edition.h"
#include "device/hid/step_output.h"
#include "platform/clock.h"

namespace {

constexpr int kDataPhaseWaitMs = 60000;
constexpr int kSizeQueryWaitMs = 1000;
constexpr uint64_t kCallerPollMs = 10;

struct ImageGeometry {
  int smallWidth, smallHeight, largeWidth, largeHeight;
};
constexpr ImageGeometry kGeometry[2] = {{320, 480, 432, 896}, {300, 400, 1240, 422}};

// Sensor kind from the product id; -1 for a device this edition refuses.
int sensorKindOf(uint16_t productId) {
  switch (productId) {
    case 0x0420:
    case 0x0421:
      return 0;
    case 0x0422:
    case 0x0441:
      return 1;
    case 0x0450:
      return HidEdition::kAccepts0450 ? 1 : -1;
    default:
      return -1;
  }
}

uint64_t twice(int timeoutMs) { return 2ULL * static_cast<uint64_t>(std::max(timeoutMs, 0)); }

uint32_t waitLimit(uint64_t ms) { return static_cast<uint32_t>(std::min<uint64_t>(ms, COrvaneHidSensor::kNoLimit)); }

}  // namespace

COrvaneHidSensor::COrvaneHidSensor() = default;

COrvaneHidSensor::~COrvaneHidSensor() {
  if (m_ioThread.joinable()) JoinIoThread();
  // The handle is closed by the base; the I/O thread no longer uses it.
}

// ---------------------------------------------------------------------------
// Open

int COrvaneHidSensor::Open(int n) {
  std::lock_guard<std::recursive_mutex> lock(m_lifecycleMutex);
  int opened = COrvaneHidControl::Open(n);

  if (!cryptoLibraryLoaded()) {
    if (!load_dll()) hidPrint("Crypto Dll Load Error!!!\n");
  } else if (HidEdition::kNotesLoadedCryptoLibrary) {
    hidPrint("[LOAD_DLL] existed initialization\n");
  }

  if (!opened) return 0;
  int kind = sensorKindOf(m_wProductId);
  if (kind < 0) return 0;  // the device stays open at the control level
  m_nSensorKind = kind;

  const ImageGeometry& g = kGeometry[kind];
  m_nSmallWidth = g.smallWidth;
  m_nSmallHeight = g.smallHeight;
  m_nLargeWidth = g.largeWidth;
  m_nLargeHeight = g.largeHeight;
  m_pDataIn = nullptr;
  m_pDataOut = nullptr;
  m_nDataInLength = 0;
  m_nDataOutLength = 0;
  std::memset(m_szVersion, 0, sizeof m_szVersion);
  ReserveDataBuffers((m_nLargeWidth + 4) * m_nLargeHeight);

  SizeReports();
  AllocateReportBuffers();
  return 1;
}

// The report-size query runs outside the transaction machinery: the I/O
// thread is idle and does not touch the handle.
void COrvaneHidSensor::SizeReports() {
  uint8_t query[HidPacket::kSmallReport] = {HID_REPORT_COMMAND, PAC_GET, VAT_USB_TYPE, 0, 0};
  int written = 0;
  if (WriteReport(query, sizeof query, &written) != CTRL_SUCCESS) return;
  std::memset(query + 1, 0, sizeof query - 1);
  int n = ReadReport(query, sizeof query, kSizeQueryWaitMs);
  if (n <= 0) std::memset(query, 0, sizeof query);
  if (query[HidPacket::kStatus] != 0)
    m_nReportSize = HidPacket::kLargeReport;
  else if (query[HidPacket::kValue] == 1)
    m_nReportSize = HidPacket::kSmallReport;
  else
    m_nReportSize = HidPacket::kLargeReport;
}

void COrvaneHidSensor::AllocateReportBuffers() {
  struct Slot {
    plat::SecureBytes* buffer;
    uint8_t reportId;
  } slots[] = {{&m_command, HID_REPORT_COMMAND},   {&m_secondCommand, HID_REPORT_COMMAND},
               {&m_reply, HID_REPORT_REPLY},       {&m_secondReply, HID_REPORT_REPLY},
               {&m_dataInReport, HID_REPORT_DATA_IN}, {&m_dataOutReport, HID_REPORT_DATA_OUT}};
  for (Slot& slot : slots) {
    // Always exactly one report of the current size: a device of another
    // report size opened on this object must not overrun smaller buffers.
    if (slot.buffer->size() != static_cast<size_t>(m_nReportSize)) {
      plat::SecureBytes fresh(static_cast<size_t>(m_nReportSize));
      slot.buffer->swap(fresh);
    }
    (*slot.buffer)[0] = slot.reportId;
  }
}

void COrvaneHidSensor::ReserveDataBuffers(int size) {
  size_t wanted = static_cast<size_t>(std::max(size, 0));
  {
    std::lock_guard<std::mutex> lock(m_bufferB.mutex());
    m_bufferB.reserve(wanted);
    m_pDataIn = m_bufferB.data();
    m_nDataInCapacity = m_bufferB.capacity();
  }
  {
    std::lock_guard<std::mutex> lock(m_bufferC.mutex());
    m_bufferC.reserve(wanted);
    m_pDataOut = m_bufferC.data();
    m_nDataOutCapacity = m_bufferC.capacity();
  }
  std::lock_guard<std::mutex> lock(m_bufferA.mutex());
  m_bufferA.reserve(wanted);
}

const char* COrvaneHidSensor::GetIdentification(int i) const {
  return i >= 0 && i < 4 ? m_szIdentification[i] : "";
}

// ---------------------------------------------------------------------------
// I/O thread lifetime

void COrvaneHidSensor::StartIoThread() {
  std::lock_guard<std::recursive_mutex> lock(m_lifecycleMutex);
  if (m_ioThread.joinable()) JoinIoThread();
  m_bStopRequested = false;
  m_bPolling = false;
  m_nState = kIdle;
  // Marked before the thread runs, so a caller that submits at once does not
  // take the thread for stopped.
  m_bIoThreadRunning = 1;
  m_ioThread = std::thread(&COrvaneHidSensor::IoThreadProc, this);
}

// The state word is left to the I/O thread until it has ended: forcing it to
// idle here would let a waiting caller take the previous request's result
// for its own.
void COrvaneHidSensor::StopIoThread() { JoinIoThread(); }

void COrvaneHidSensor::JoinIoThread() {
  std::lock_guard<std::recursive_mutex> lock(m_lifecycleMutex);
  m_bStopRequested = true;
  // The I/O thread reads in short slices and checks the flag between them,
  // so the join ends promptly even while a long operation is polled.
  if (m_ioThread.joinable() && m_ioThread.get_id() != std::this_thread::get_id()) m_ioThread.join();
  m_bIoThreadRunning = 0;
  m_bPolling = false;
  m_nState = kStopThread;
}

// ---------------------------------------------------------------------------
// Waiting

int COrvaneHidSensor::WaitIdle(uint32_t milliseconds, bool stopAtPolling) {
  const bool unlimited = milliseconds == kNoLimit;
  const uint64_t deadline = plat::tickCount() + milliseconds;
  for (;;) {
    int state = m_nState.load();
    if (state == kIdle || (stopAtPolling && state == kPolling)) return 1;
    // Nobody is left to finish the request when the I/O thread has ended.
    if (!IsIoThreadRunning()) break;
    if (!unlimited && plat::tickCount() >= deadline) break;
    plat::sleepMs(kCallerPollMs);
  }
  Close();
  return 0;
}

// Moves the state word from idle to `state`; a second-channel caller may
// have taken the idle word first, so wait for it again.
bool COrvaneHidSensor::SubmitPrimary(int state) {
  for (;;) {
    int expected = kIdle;
    if (m_nState.compare_exchange_strong(expected, state)) return true;
    if (!WaitIdle(waitLimit(twice(GetTimeout())), false)) return false;
  }
}

// ---------------------------------------------------------------------------
// Transactions

int COrvaneHidSensor::Transact(const HidCommandDescriptor* descriptor, const uint8_t* source, int sourceLength,
                               uint8_t* destination, int destinationLength, int* outLength, bool receiveData,
                               bool sendData, bool copyReply, bool secondChannel, bool writeThenPoll,
                               bool noTimeLimit) {
  if (descriptor == nullptr) return ECH_ERR_INVALID_COMMAND;
  if (receiveData && (destination == nullptr || destinationLength <= 0)) return ECH_ERR_INVALID_COMMAND;
  if (sendData && (source == nullptr || sourceLength <= 0)) return ECH_ERR_INVALID_COMMAND;
  if (secondChannel && writeThenPoll) return ECH_ERR_INVALID_COMMAND;
  if (destination == nullptr || destinationLength < 0) destinationLength = 0;
  const int timeout = GetTimeout();
  const int replyBytes = std::max(m_nReportSize - HidPacket::kValue, 0);

  if (secondChannel) {
    if (m_secondCommand.empty()) return ECH_ERR_NOT_INITIALIZED;
    // A failed wait must not pass for success.
    if (!WaitIdle(waitLimit(twice(timeout)), true)) return ECH_ERR_TIMEOUT;
    std::fill(m_secondCommand.begin() + 1, m_secondCommand.end(), 0);
    std::memcpy(m_secondCommand.data() + 1, descriptor->bytes.data() + 1, HidPacket::kRequestBytes);
    const uint32_t done = m_nSecondDone.load();
    for (;;) {
      int expected = m_nState.load();
      if ((expected == kIdle || expected == kPolling) && m_nState.compare_exchange_strong(expected, kSecondChannel))
        break;
      if (!WaitIdle(waitLimit(twice(timeout)), true)) return ECH_ERR_TIMEOUT;
    }
    const uint64_t deadline = plat::tickCount() + twice(timeout);
    while (m_nSecondDone.load() == done) {
      if (!IsIoThreadRunning() || plat::tickCount() >= deadline) {
        Close();
        return ECH_ERR_TIMEOUT;
      }
      plat::sleepMs(kCallerPollMs);
    }
    if (copyReply && destinationLength > 0)
      std::memcpy(destination, m_secondReply.data() + 1, std::min(destinationLength, 4));
    return m_nSecondResult.load();
  }

  if (m_command.empty()) return ECH_ERR_NOT_INITIALIZED;
  if (!WaitIdle(waitLimit(twice(timeout)), false)) return ECH_ERR_TIMEOUT;

  std::fill(m_command.begin() + 1, m_command.end(), 0);
  std::memcpy(m_command.data() + 1, descriptor->bytes.data() + 1, HidPacket::kRequestBytes);
  m_bReplyMatched = false;

  if (receiveData) {
    // The data-in buffer is only a way station: wipe it however this ends.
    const ClearOnExit wipeDataIn(m_bufferB);
    if (!SubmitPrimary(kCommandDataIn)) return ECH_ERR_TIMEOUT;
    if (!WaitIdle(noTimeLimit ? kNoLimit : kDataPhaseWaitMs, false)) return ECH_ERR_TIMEOUT;
    int result = m_nResult.load();
    if (result != CTRL_SUCCESS) return result;
    const int received = m_nDataInLength.load();
    if (received == 0 && copyReply) {
      if (m_bReplyMatched) std::memcpy(destination, m_reply.data() + 1, std::min(destinationLength, replyBytes));
      if (outLength != nullptr) *outLength = 0;
      return CTRL_SUCCESS;
    }
    {
      std::lock_guard<std::mutex> lock(m_bufferB.mutex());
      size_t n = std::min<size_t>({static_cast<size_t>(destinationLength), static_cast<size_t>(received),
                                   m_bufferB.capacity()});
      if (n > 0) std::memcpy(destination, m_bufferB.data(), n);
    }
    if (outLength != nullptr) *outLength = received;
    return CTRL_SUCCESS;
  }

  if (sendData) {
    // The data must fit the data-out buffer; refuse rather than overrun it.
    std::lock_guard<std::mutex> lock(m_bufferC.mutex());
    if (static_cast<size_t>(sourceLength) > m_bufferC.capacity()) return ECH_ERR_INVALID_PARAMETER;
  }

  if (!SubmitPrimary(writeThenPoll ? kWriteThenPoll : kCommand)) return ECH_ERR_TIMEOUT;
  if (!WaitIdle(noTimeLimit ? kNoLimit : waitLimit(twice(timeout)), false)) return ECH_ERR_TIMEOUT;
  int result = m_nResult.load();
  if (copyReply && destinationLength > 0 && m_bReplyMatched)
    std::memcpy(destination, m_reply.data() + 1, std::min(destinationLength, replyBytes));
  if (result != CTRL_SUCCESS || !sendData) return result;

  {
    std::lock_guard<std::mutex> lock(m_bufferC.mutex());
    std::memcpy(m_bufferC.data(), source, static_cast<size_t>(sourceLength));
    m_bufferC.noteWritten(static_cast<size_t>(sourceLength));
  }
  // The data-out phase wipes what it sent; this covers a phase that never ran.
  const ClearOnExit wipeDataOut(m_bufferC);
  m_nDataOutLength = sourceLength;
  if (!SubmitPrimary(kDataOut)) return ECH_ERR_TIMEOUT;
  if (!WaitIdle(kDataPhaseWaitMs, false)) return ECH_ERR_TIMEOUT;
  return m_nResult.load();
}

int COrvaneHidSensor::SendCommand(HidCommandId id, uint8_t* buffer, int length, int* outLength) {
  {
    // Checked again under the lock: two callers must not both restart it.
    std::lock_guard<std::recursive_mutex> lock(m_lifecycleMutex);
    if (m_nState.load() == kStopThread || !IsIoThreadRunning()) StartIoThread();
  }
  if (m_nDeviceIndex < 0) return ECH_ERR_NOT_INITIALIZED;
  if (!IsIoThreadRunning()) return ECH_ERR_ABNORMAL_STATE;
  HidCommandDescriptor descriptor;
  int built = BuildCommand(id, buffer, length, &descriptor);
  if (built != CTRL_SUCCESS) return built;
  int result = Transact(&descriptor, buffer, length, buffer, length, outLength, descriptor.receiveData(),
                        descriptor.sendData(), descriptor.copyReply(), descriptor.secondChannel(),
                        descriptor.writeThenPoll(), descriptor.noTimeLimit());
  plat::secureZero(descriptor.bytes.data(), descriptor.bytes.size());
  return result;
}

int COrvaneHidSensor::SendRawCommand(uint8_t type, uint8_t code, uint16_t subCode, const uint8_t* paramBlock,
                                     const uint8_t* source, int sourceLength, uint8_t* destination,
                                     int destinationLength, int* outLength, bool secondChannel,
                                     bool writeThenPoll, bool noTimeLimit) {
  return SendRawCommandEx(type, code, static_cast<uint8_t>(subCode >> 8), static_cast<uint8_t>(subCode),
                          paramBlock, source, sourceLength, destination, destinationLength, outLength,
                          secondChannel, writeThenPoll, noTimeLimit);
}

int COrvaneHidSensor::SendRawCommandEx(uint8_t type, uint8_t code, uint8_t subCodeHigh, uint8_t subCodeLow,
                                       const uint8_t* paramBlock, const uint8_t* source, int sourceLength,
                                       uint8_t* destination, int destinationLength, int* outLength,
                                       bool secondChannel, bool writeThenPoll, bool noTimeLimit) {
  if (!IsDeviceOpen()) return ECH_ERR_NOT_INITIALIZED;
  HidCommandDescriptor descriptor;
  BuildRawCommandEx(type, code, subCodeHigh, subCodeLow, paramBlock, source, sourceLength, destination,
                    destinationLength, &descriptor);
  int result = Transact(&descriptor, source, sourceLength, destination, destinationLength, outLength,
                        descriptor.receiveData(), descriptor.sendData(), descriptor.copyReply(), secondChannel,
                        writeThenPoll, noTimeLimit);
  plat::secureZero(descriptor.bytes.data(), descriptor.bytes.size());
  return result;
}

std::array<uint8_t, 63> COrvaneHidSensor::GetLastResponse() const {
  std::array<uint8_t, 63> last{};
  if (m_reply.size() > last.size()) std::memcpy(last.data(), m_reply.data() + 1, last.size());
  return last;
}

int COrvaneHidSensor::GetTimeout() const { return m_nTimeout.load(); }

void COrvaneHidSensor::SetTimeout(int milliseconds) { m_nTimeout = std::max(milliseconds, 0); }

int COrvaneHidSensor::getDeviceCount() {
  int total = 0;
  for (uint16_t productId : kProductIds) total += CountDevices(productId);
  return total;
}
