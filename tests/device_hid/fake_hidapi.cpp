/*
 * Replaces the hidapi calls with in-memory devices, so that a written report can produce replies
 * without hardware. A path from hid_enumerate leads through hid_open_path to a Handle whose
 * address serves as the hid_device pointer. hid_write records the report and runs the device's
 * handler, which queues replies on that handle; hid_read_timeout then takes them in order. One
 * mutex guards the devices, handles and queues, and one condition variable wakes waiting readers.
 * reset() frees what those pointers refer to, so handles must be out of use by then.
 */
#include "fake_hidapi.h"

#include <hidapi.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>

#include "tests/support/fake_hid_enumeration.h"

namespace fakehid {
namespace {

std::mutex g_mutex;
std::condition_variable g_arrived;
// Lists keep element addresses stable: addDevice() hands out references, and each open hid_device
// pointer is the address of a Handle.
std::list<Device> g_devices;
std::list<Handle> g_handles;
// reset() leaves both counters alone, so they run on across tests and only differences between two
// readings are meaningful.
int g_init = 0;
int g_exit = 0;

bool isSizeQuery(const uint8_t* data, size_t length) {
  return length == 64 && data[0] == 2 && data[1] == 3 && data[2] == 0x11 && data[3] == 0 && data[4] == 0;
}

// Queues a 64-byte answer whatever the device's report size is. It wakes nobody itself; hid_write
// notifies right after the call. Silent queues nothing, so a timed read ends with 0.
void answerSizeQuery(Handle& handle) {
  Report r(64, 0);
  r[0] = 1;
  r[1] = 0x83;
  r[2] = 0x11;
  switch (handle.device->sizeAnswer) {
    case SizeAnswer::Small: r[6] = 1; break;
    case SizeAnswer::Large: r[6] = 2; break;
    case SizeAnswer::Refuse: r[5] = 0xFF; r[6] = 1; break;
    case SizeAnswer::Silent: return;
  }
  handle.pending.push_back(r);
}

}  // namespace

void Handle::send(Report report) {
  // Pads a short report with zeros and cuts a long one, so a read sees the device's full report
  // size.
  report.resize(static_cast<size_t>(device->reportSize), 0);
  pending.push_back(std::move(report));
  g_arrived.notify_all();
}

void Handle::reply(const Report& request, int8_t status, const std::vector<uint8_t>& value) {
  Report r(static_cast<size_t>(device->reportSize), 0);
  r[0] = 1;
  r[1] = request[1] | 0x80;
  r[2] = request[2];
  r[3] = request[3];
  r[4] = request[4];
  r[5] = static_cast<uint8_t>(status);
  // A value too long for one report is cut: with 64-byte reports at most 58 bytes fit after the
  // six header bytes.
  std::copy_n(value.begin(), std::min(value.size(), r.size() - 6), r.begin() + 6);
  send(r);
}

// With 64-byte reports each chunk carries 58 bytes, so 258 bytes take (258 + 57) / 58 = 5 chunks,
// the last holding 26. `announced` replaces only the total in the first reply, which lets a test
// announce a length that differs from the data.
void Handle::dataIn(const Report& request, const std::vector<uint8_t>& data, int lastAt, uint32_t announced) {
  uint32_t total = announced == 0xFFFFFFFF ? static_cast<uint32_t>(data.size()) : announced;
  reply(request, 0, {uint8_t(total >> 24), uint8_t(total >> 16), uint8_t(total >> 8), uint8_t(total)});
  size_t payload = static_cast<size_t>(device->reportSize - 6);
  // Empty data still yields one zero-filled chunk, so the end mark is sent.
  size_t chunks = std::max<size_t>(1, (data.size() + payload - 1) / payload);
  for (size_t k = 0; k < chunks; ++k) {
    Report r(static_cast<size_t>(device->reportSize), 0);
    r[0] = 3;
    r[1] = 5;
    // A `lastAt` before the real end stops the transfer early; one beyond it leaves every chunk
    // unmarked.
    bool last = lastAt >= 0 ? static_cast<size_t>(lastAt) == k : k + 1 == chunks;
    // The chunk index shares byte 3 with the end mark 0x40: index 300 as the last chunk gives
    // 0x41, 0x2C. An index above 0x3FFF would run into the mark.
    r[3] = static_cast<uint8_t>((k >> 8) | (last ? 0x40 : 0));
    r[4] = static_cast<uint8_t>(k);
    size_t from = k * payload;
    if (from < data.size()) std::copy_n(data.begin() + from, std::min(payload, data.size() - from), r.begin() + 6);
    send(r);
    if (last) break;
  }
}

void reset() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_devices.clear();
  g_handles.clear();
}

Device& addDevice(uint16_t productId, int reportSize) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Device& d = g_devices.emplace_back();
  d.productId = productId;
  d.reportSize = reportSize;
  // Numbering by list size gives "fake:1", "fake:2" and so on. Paths stay unique because devices
  // are only removed all at once.
  d.path = "fake:" + std::to_string(g_devices.size());
  d.sizeAnswer = reportSize == 64 ? SizeAnswer::Small : SizeAnswer::Large;
  return d;
}

void sendToAll(Device& device, Report report) {
  std::lock_guard<std::mutex> lock(g_mutex);
  for (Handle& h : g_handles)
    if (h.device == &device) h.send(report);
}

void setUnplugged(Device& device, bool unplugged) {
  std::lock_guard<std::mutex> lock(g_mutex);
  device.unplugged = unplugged;
  // Wakes readers that are blocked in a wait, so they see the unplugging and return -1 at once.
  g_arrived.notify_all();
}

void setFlood(Device& device, Report report) {
  std::lock_guard<std::mutex> lock(g_mutex);
  device.flood = std::move(report);
  g_arrived.notify_all();
}

int openHandles() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return static_cast<int>(g_handles.size());
}

int initCalls() { return g_init; }
int exitCalls() { return g_exit; }

std::vector<Report> writtenTo(Device& device) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return device.written;
}

}  // namespace fakehid

using namespace fakehid;

extern "C" {

int hid_init(void) {
  ++g_init;
  return 0;
}

int hid_exit(void) {
  ++g_exit;
  return 0;
}

hid_device_info* hid_enumerate(unsigned short vendor_id, unsigned short product_id) {
  std::lock_guard<std::mutex> lock(g_mutex);
  lumora::test::FakeEnumeration list;
  for (Device& d : g_devices)
    if (!d.unplugged && lumora::test::FakeEnumeration::wanted(vendor_id, product_id, d.productId))
      list.add(d.path.c_str(), d.productId);
  return list.release();
}

void hid_free_enumeration(hid_device_info* devs) { lumora::test::FakeEnumeration::free(devs); }

hid_device* hid_open_path(const char* path) {
  std::lock_guard<std::mutex> lock(g_mutex);
  for (Device& d : g_devices) {
    if (d.path != path) continue;
    if (d.unplugged || d.failOpen) return nullptr;
    Handle& h = g_handles.emplace_back();
    h.device = &d;
    return reinterpret_cast<hid_device*>(&h);
  }
  return nullptr;
}

void hid_close(hid_device* dev) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Matches by address, so a null or already closed pointer removes nothing.
  g_handles.remove_if([dev](const Handle& h) { return reinterpret_cast<const hid_device*>(&h) == dev; });
}

int hid_write(hid_device* dev, const unsigned char* data, size_t length) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Handle& h = *reinterpret_cast<Handle*>(dev);
  if (h.device->unplugged) return -1;
  if (isSizeQuery(data, length)) {
    answerSizeQuery(h);
  } else {
    Report r(data, data + length);
    h.device->written.push_back(r);
    // The handler runs under g_mutex, which is not recursive. It may use the Handle's own methods,
    // but calling writtenTo() or sendToAll() from it would deadlock.
    if (h.device->handler) h.device->handler(h, r);
  }
  g_arrived.notify_all();
  return static_cast<int>(length);
}

int hid_read_timeout(hid_device* dev, unsigned char* data, size_t length, int milliseconds) {
  std::unique_lock<std::mutex> lock(g_mutex);
  Handle& h = *reinterpret_cast<Handle*>(dev);
  auto ready = [&h] { return h.device->unplugged || !h.pending.empty() || !h.device->flood.empty(); };
  // A negative timeout waits without limit, and zero only checks the present state.
  if (milliseconds < 0)
    g_arrived.wait(lock, ready);
  else
    g_arrived.wait_for(lock, std::chrono::milliseconds(milliseconds), ready);
  // Unplugging wins over queued reports: those still pending are no longer delivered.
  if (h.device->unplugged) return -1;
  // The flood report is queued only when nothing else is pending, so real replies are never held
  // up behind it.
  if (h.pending.empty() && !h.device->flood.empty()) h.pending.push_back(h.device->flood);
  if (h.pending.empty()) return 0;
  Report r = std::move(h.pending.front());
  h.pending.erase(h.pending.begin());
  // A report longer than the caller's buffer is cut, and its rest is lost because the report has
  // already left the queue.
  size_t n = std::min(length, r.size());
  std::memcpy(data, r.data(), n);
  return static_cast<int>(n);
}

int hid_read(hid_device* dev, unsigned char* data, size_t length) { return hid_read_timeout(dev, data, length, -1); }

}  // extern "C"
