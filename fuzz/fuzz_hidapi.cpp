/*
 * Plays two scripted HID devices behind the hidapi calls. Both consume one script through a shared
 * cursor: a write releases the next batch into the written handle's queue, and reads drain that
 * queue before turning to the flood report. One mutex guards this state; take and releaseBatch
 * rely on their caller holding it.
 */
#include "fuzz_hidapi.h"

#include <hidapi.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "tests/support/fake_hid_enumeration.h"

namespace fuzzhid {
namespace {

// With script left, the 65th empty read since the last write fails. The count is shared by both
// devices, and a successful read does not reset it.
constexpr int kReadsInVain = 64;

struct Device {
  const char* path;
  unsigned short productId;
  int reportSize;
};
constexpr Device kDevices[] = {{"fuzz:0", 0x0421, 64}, {"fuzz:1", 0x0421, 512}};

struct Handle {
  const Device* device;
  std::deque<std::vector<uint8_t>> pending;  // empty vector: a failed read
};

std::mutex g_mutex;
std::vector<uint8_t> g_script;
size_t g_at = 0;
int g_inVain = 0;
std::vector<Handle*> g_handles;
std::vector<uint8_t> g_flood;  // the report a flooding device repeats
bool g_noFlood = false;

uint8_t take() { return g_at < g_script.size() ? g_script[g_at++] : 0; }

void releaseBatch(Handle& h) {
  if (g_at >= g_script.size()) return;
  const uint8_t head = take();
  // 0x83 gives three reports, delivered unpadded.
  const int count = head & ~kShortReads;
  for (int k = 0; k < count && g_at < g_script.size(); ++k) {
    uint8_t length = take();
    if (length == kReadFails) {
      h.pending.emplace_back();
      continue;
    }
    const bool flood = length == kFlood;
    if (flood) length = take();
    std::vector<uint8_t> report(static_cast<size_t>(h.device->reportSize), 0);
    // Clipped to the report size and the script left: a length of 100 on the 64-byte device takes
    // 64 bytes, and the other 36 are parsed as what follows.
    const size_t n = std::min<size_t>({length, report.size(), g_script.size() - g_at});
    std::memcpy(report.data(), g_script.data() + g_at, n);
    g_at += n;
    // A short read of nothing would pass for a failed one.
    if ((head & kShortReads) != 0) report.resize(std::max<size_t>(n, 1));
    // A flood report is not queued but replaces the previous flood; under noFlood it is queued
    // once like any other.
    if (flood && !g_noFlood)
      g_flood = std::move(report);
    else
      h.pending.push_back(std::move(report));
  }
}

bool isSizeQuery(const unsigned char* data, size_t length) {
  // The length test comes first, so a shorter write is never indexed past its end.
  return length == 64 && data[0] == 2 && data[1] == 3 && data[2] == 0x11 && data[3] == 0 && data[4] == 0;
}

}  // namespace

void setScript(const uint8_t* data, size_t size) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_script.assign(data, data + size);
  g_at = 0;
  g_inVain = 0;
  g_flood.clear();
  // Handles stay open across scripts, so replies left from the old one must go.
  for (Handle* h : g_handles) h->pending.clear();
}

void noFlood(bool on) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_noFlood = on;
  if (on) g_flood.clear();
}

}  // namespace fuzzhid

using namespace fuzzhid;

extern "C" {

int hid_init(void) { return 0; }
int hid_exit(void) { return 0; }

hid_device_info* hid_enumerate(unsigned short vendor_id, unsigned short product_id) {
  lumora::test::FakeEnumeration list;
  for (const Device& d : kDevices)
    if (lumora::test::FakeEnumeration::wanted(vendor_id, product_id, d.productId)) list.add(d.path, d.productId);
  return list.release();
}

void hid_free_enumeration(hid_device_info* devs) { lumora::test::FakeEnumeration::free(devs); }

hid_device* hid_open_path(const char* path) {
  std::lock_guard<std::mutex> lock(g_mutex);
  for (const Device& d : kDevices) {
    if (std::strcmp(d.path, path) != 0) continue;
    // Each open gets its own queue, even for the same path; the handle lives until hid_close
    // deletes it.
    g_handles.push_back(new Handle{&d, {}});
    return reinterpret_cast<hid_device*>(g_handles.back());
  }
  return nullptr;
}

void hid_close(hid_device* dev) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Handle* h = reinterpret_cast<Handle*>(dev);
  // Unregistered before the delete, or setScript would later clear a freed handle.
  g_handles.erase(std::remove(g_handles.begin(), g_handles.end(), h), g_handles.end());
  delete h;
}

int hid_write(hid_device* dev, const unsigned char* data, size_t length) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Handle& h = *reinterpret_cast<Handle*>(dev);
  g_inVain = 0;
  if (isSizeQuery(data, length)) {
    std::vector<uint8_t> answer(64, 0);
    answer[0] = 1;
    answer[1] = 0x83;
    answer[2] = 0x11;
    // Tells the host the report size: 1 for 64 bytes, 2 for 512. The query consumes no script.
    answer[6] = h.device->reportSize == 64 ? 1 : 2;
    h.pending.push_back(std::move(answer));
  } else {
    releaseBatch(h);
  }
  return static_cast<int>(length);
}

int hid_read_timeout(hid_device* dev, unsigned char* data, size_t length, int) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Handle& h = *reinterpret_cast<Handle*>(dev);
  // Queues a copy, so the flood is there again for the next read, on whichever device that is.
  if (h.pending.empty() && !g_flood.empty()) h.pending.push_back(g_flood);
  if (h.pending.empty()) {
    if (g_at >= g_script.size() || ++g_inVain > kReadsInVain) return -1;
    return 0;
  }
  std::vector<uint8_t> report = std::move(h.pending.front());
  h.pending.pop_front();
  if (report.empty()) return -1;
  // A report longer than the caller's buffer loses its tail; the next read starts with the next
  // report.
  const size_t n = std::min(length, report.size());
  std::memcpy(data, report.data(), n);
  return static_cast<int>(n);
}

// Does not block despite the -1: the timeout is ignored, and an empty queue gives 0 or -1 at once.
int hid_read(hid_device* dev, unsigned char* data, size_t length) { return hid_read_timeout(dev, data, length, -1); }

}  // extern "C"
