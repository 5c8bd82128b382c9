// hidapi's C API over the token emulator's daemon, built with the soname of
// Debian's libhidapi-hidraw so that putting its folder first on the library
// path makes every program reach the emulated devices instead of hidraw.
// Each open handle is one connection to the daemon ($LUMORA_EMU_SOCKET,
// else /tmp/lumora-emu-<uid>.sock); a reader thread per handle queues the
// input reports and the results of writes.
#include <hidapi/hidapi.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "emulator/wire/wire.h"

namespace {

using emu::wire::Frame;

struct DeviceInfo {
  std::string path;
  unsigned short vendor = 0, product = 0;
  std::wstring serial, manufacturer = L"Lumora", productName = L"Lumora Token (emulated)";
};

std::wstring widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

std::mutex g_mutex;
int g_initCount = 0;
std::wstring g_globalError;

void setGlobalError(const std::string& text) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_globalError = widen(text);
}

// One request/answer exchange on a fresh connection.
bool ask(const nlohmann::json& request, nlohmann::json& answer, int* keepFd, std::string* error) {
  const int fd = emu::wire::connectTo(emu::wire::defaultSocketPath(), error);
  if (fd < 0) return false;
  Frame frame;
  const bool ok = emu::wire::sendAll(fd, emu::wire::encode(emu::wire::kRequest, request.dump())) &&
                  emu::wire::receiveFrame(fd, frame, 10000) && frame.kind == emu::wire::kAnswer;
  if (ok) answer = nlohmann::json::parse(frame.payload.begin(), frame.payload.end(), nullptr, false);
  if (!ok || !answer.is_object()) {
    if (error) *error = "the token emulator did not answer";
    close(fd);
    return false;
  }
  if (keepFd) *keepFd = fd;
  else close(fd);
  return true;
}

std::vector<DeviceInfo> listDevices(std::string* error) {
  std::vector<DeviceInfo> out;
  nlohmann::json answer;
  if (!ask({{"op", "enumerate"}}, answer, nullptr, error)) return out;
  for (const auto& d : answer.value("devices", nlohmann::json::array())) {
    DeviceInfo info;
    info.path = d.value("path", "");
    info.vendor = d.value("vendor", 0);
    info.product = d.value("product", 0);
    info.serial = widen(d.value("serial", ""));
    out.push_back(std::move(info));
  }
  return out;
}

hid_device_info* makeInfo(const DeviceInfo& d) {
  auto* info = static_cast<hid_device_info*>(calloc(1, sizeof(hid_device_info)));
  info->path = strdup(d.path.c_str());
  info->vendor_id = d.vendor;
  info->product_id = d.product;
  info->serial_number = wcsdup(d.serial.c_str());
  info->release_number = 0x0100;
  info->manufacturer_string = wcsdup(d.manufacturer.c_str());
  info->product_string = wcsdup(d.productName.c_str());
  info->usage_page = 0xFF00;
  info->usage = 0x01;
  info->interface_number = 0;
  info->bus_type = HID_API_BUS_USB;
  return info;
}

}  // namespace

struct hid_device_ {
  int fd = -1;
  // A handle belongs to the process that opened it. A forked child has the
  // connection but not its reader thread: it must fail, not hang.
  pid_t owner = getpid();
  DeviceInfo info;
  hid_device_info* publicInfo = nullptr;
  std::thread reader;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::vector<uint8_t>> input;
  std::deque<int32_t> writeResults;
  bool gone = false;
  bool nonblocking = false;
  std::mutex writeMutex;  // one report in flight per handle
  std::wstring error;

  bool inherited() const { return owner != getpid(); }

  void fail(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    error = widen(text + " (" + info.path + ")");
  }

  void readLoop() {
    Frame frame;
    while (emu::wire::receiveFrame(fd, frame)) {
      std::lock_guard<std::mutex> lock(mutex);
      if (frame.kind == emu::wire::kInput) {
        input.push_back(std::move(frame.payload));
      } else if (frame.kind == emu::wire::kWriteResult && frame.payload.size() == 4) {
        const uint8_t* p = frame.payload.data();
        writeResults.push_back(static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24)));
      } else if (frame.kind == emu::wire::kGone) {
        gone = true;
      }
      changed.notify_all();
    }
    // The daemon went away: to the program that is an unplugged device.
    std::lock_guard<std::mutex> lock(mutex);
    gone = true;
    changed.notify_all();
  }
};

extern "C" {

int HID_API_EXPORT hid_init(void) {
  std::lock_guard<std::mutex> lock(g_mutex);
  ++g_initCount;
  return 0;
}

// Several libraries in one process may each pair hid_init with hid_exit;
// open handles stay usable until the last exit, and even after it (nothing
// process-wide is torn down here).
int HID_API_EXPORT hid_exit(void) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_initCount > 0) --g_initCount;
  return 0;
}

struct hid_device_info HID_API_EXPORT* hid_enumerate(unsigned short vendor_id, unsigned short product_id) {
  try {
    std::string error;
    hid_device_info* head = nullptr;
    hid_device_info** tail = &head;
    for (const auto& d : listDevices(&error)) {
      if ((vendor_id && d.vendor != vendor_id) || (product_id && d.product != product_id)) continue;
      *tail = makeInfo(d);
      tail = &(*tail)->next;
    }
    if (!error.empty()) setGlobalError("hid_enumerate: " + error);
    return head;
  } catch (...) {
    setGlobalError("hid_enumerate: internal error");
    return nullptr;
  }
}

void HID_API_EXPORT hid_free_enumeration(struct hid_device_info* devs) {
  while (devs) {
    hid_device_info* next = devs->next;
    free(devs->path);
    free(devs->serial_number);
    free(devs->manufacturer_string);
    free(devs->product_string);
    free(devs);
    devs = next;
  }
}

HID_API_EXPORT hid_device* hid_open_path(const char* path) {
  if (!path) return nullptr;
  try {
    std::string error;
    DeviceInfo info;
    for (const auto& d : listDevices(&error)) {
      if (d.path == path) info = d;
    }
    if (info.path.empty()) {
      setGlobalError(std::string("hid_open_path: no device at ") + path + (error.empty() ? "" : ": " + error));
      return nullptr;
    }
    nlohmann::json answer;
    int fd = -1;
    if (!ask({{"op", "open"}, {"path", path}}, answer, &fd, &error) || !answer.contains("handle")) {
      if (fd >= 0) close(fd);
      setGlobalError(std::string("hid_open_path: ") + path + ": " + (error.empty() ? answer.value("error", "refused") : error));
      return nullptr;
    }
    auto* dev = new hid_device;
    dev->fd = fd;
    dev->info = info;
    dev->reader = std::thread([dev] { dev->readLoop(); });
    return dev;
  } catch (...) {
    setGlobalError("hid_open_path: internal error");
    return nullptr;
  }
}

HID_API_EXPORT hid_device* hid_open(unsigned short vendor_id, unsigned short product_id, const wchar_t* serial_number) {
  std::string path;
  hid_device_info* list = hid_enumerate(vendor_id, product_id);
  for (hid_device_info* d = list; d; d = d->next) {
    if (!serial_number || (d->serial_number && wcscmp(serial_number, d->serial_number) == 0)) {
      path = d->path;
      break;
    }
  }
  hid_free_enumeration(list);
  if (path.empty()) {
    setGlobalError("hid_open: no matching device");
    return nullptr;
  }
  return hid_open_path(path.c_str());
}

int HID_API_EXPORT hid_write(hid_device* dev, const unsigned char* data, size_t length) {
  if (!dev || !data || length == 0 || dev->inherited()) return -1;
  try {
    std::lock_guard<std::mutex> one(dev->writeMutex);
    {
      std::lock_guard<std::mutex> lock(dev->mutex);
      if (dev->gone) {
        dev->error = widen("hid_write: device disconnected (" + dev->info.path + ")");
        return -1;
      }
    }
    // Reports carry APDUs with PINs and keys: no copy stays behind.
    std::vector<uint8_t> frame = emu::wire::encode(emu::wire::kWrite, data, length);
    const bool sent = emu::wire::sendAll(dev->fd, frame);
    explicit_bzero(frame.data(), frame.size());
    if (!sent) {
      dev->fail("hid_write: connection to the token emulator lost");
      return -1;
    }
    std::unique_lock<std::mutex> lock(dev->mutex);
    dev->changed.wait(lock, [dev] { return !dev->writeResults.empty() || dev->gone; });
    if (dev->writeResults.empty()) {
      dev->error = widen("hid_write: device disconnected (" + dev->info.path + ")");
      return -1;
    }
    const int32_t result = dev->writeResults.front();
    dev->writeResults.pop_front();
    if (result < 0) dev->error = widen("hid_write: device refused the report (" + dev->info.path + ")");
    return result;
  } catch (...) {
    return -1;
  }
}

int HID_API_EXPORT hid_read_timeout(hid_device* dev, unsigned char* data, size_t length, int milliseconds) {
  if (!dev || !data || dev->inherited()) return -1;
  try {
    std::unique_lock<std::mutex> lock(dev->mutex);
    auto ready = [dev] { return !dev->input.empty() || dev->gone; };
    if (milliseconds < 0) dev->changed.wait(lock, ready);
    else if (milliseconds > 0) dev->changed.wait_for(lock, std::chrono::milliseconds(milliseconds), ready);
    if (dev->gone) {
      dev->error = widen("hid_read_timeout: device disconnected (" + dev->info.path + ")");
      return -1;
    }
    if (dev->input.empty()) return 0;
    std::vector<uint8_t> report = std::move(dev->input.front());
    dev->input.pop_front();
    const size_t n = std::min(length, report.size());
    std::memcpy(data, report.data(), n);
    explicit_bzero(report.data(), report.size());
    return static_cast<int>(n);
  } catch (...) {
    return -1;
  }
}

int HID_API_EXPORT hid_read(hid_device* dev, unsigned char* data, size_t length) {
  if (!dev || dev->inherited()) return -1;
  bool nonblocking;
  {
    std::lock_guard<std::mutex> lock(dev->mutex);
    nonblocking = dev->nonblocking;
  }
  return hid_read_timeout(dev, data, length, nonblocking ? 0 : -1);
}

int HID_API_EXPORT hid_set_nonblocking(hid_device* dev, int nonblock) {
  if (!dev || dev->inherited()) return -1;
  std::lock_guard<std::mutex> lock(dev->mutex);
  dev->nonblocking = nonblock != 0;
  return 0;
}

// The token has no feature or input reports on its control pipe.
int HID_API_EXPORT hid_send_feature_report(hid_device* dev, const unsigned char*, size_t) {
  if (dev) dev->fail("hid_send_feature_report: not supported by the device");
  return -1;
}
int HID_API_EXPORT hid_get_feature_report(hid_device* dev, unsigned char*, size_t) {
  if (dev) dev->fail("hid_get_feature_report: not supported by the device");
  return -1;
}
int HID_API_EXPORT hid_get_input_report(hid_device* dev, unsigned char*, size_t) {
  if (dev) dev->fail("hid_get_input_report: not supported by the device");
  return -1;
}

void HID_API_EXPORT hid_close(hid_device* dev) {
  if (!dev) return;
  if (dev->inherited()) {
    // The parent still uses the connection, and the reader thread does not
    // exist here: drop our descriptor only.
    close(dev->fd);
    return;
  }
  shutdown(dev->fd, SHUT_RDWR);
  if (dev->reader.joinable()) dev->reader.join();
  close(dev->fd);
  hid_free_enumeration(dev->publicInfo);
  delete dev;
}

static int copyString(hid_device* dev, const std::wstring& text, wchar_t* string, size_t maxlen) {
  if (!dev || !string || maxlen == 0) return -1;
  wcsncpy(string, text.c_str(), maxlen);
  string[maxlen - 1] = L'\0';
  return 0;
}

int HID_API_EXPORT_CALL hid_get_manufacturer_string(hid_device* dev, wchar_t* string, size_t maxlen) {
  return dev ? copyString(dev, dev->info.manufacturer, string, maxlen) : -1;
}
int HID_API_EXPORT_CALL hid_get_product_string(hid_device* dev, wchar_t* string, size_t maxlen) {
  return dev ? copyString(dev, dev->info.productName, string, maxlen) : -1;
}
int HID_API_EXPORT_CALL hid_get_serial_number_string(hid_device* dev, wchar_t* string, size_t maxlen) {
  return dev ? copyString(dev, dev->info.serial, string, maxlen) : -1;
}
int HID_API_EXPORT_CALL hid_get_indexed_string(hid_device* dev, int, wchar_t*, size_t) {
  if (dev) dev->fail("hid_get_indexed_string: not supported by the device");
  return -1;
}

struct hid_device_info HID_API_EXPORT* hid_get_device_info(hid_device* dev) {
  if (!dev) return nullptr;
  if (!dev->publicInfo) dev->publicInfo = makeInfo(dev->info);
  return dev->publicInfo;
}

HID_API_EXPORT const wchar_t* hid_error(hid_device* dev) {
  if (dev) {
    std::lock_guard<std::mutex> lock(dev->mutex);
    return dev->error.empty() ? L"Success" : dev->error.c_str();
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_globalError.empty() ? L"Success" : g_globalError.c_str();
}

HID_API_EXPORT const struct hid_api_version* hid_version(void) {
  static const hid_api_version version = {HID_API_VERSION_MAJOR, HID_API_VERSION_MINOR, HID_API_VERSION_PATCH};
  return &version;
}

HID_API_EXPORT const char* hid_version_str(void) { return HID_API_VERSION_STR; }

}  // extern "C"
