/*
 * Finds a device through a hidapi enumeration, opens it by path and moves single reports over the
 * handle. Open tries the product ids in order through FindDevice, which on success stores the
 * handle and path and calls StartIoThread; Close calls StopIoThread before it closes the handle.
 * m_bOpened and m_bOpenFailed carry the outcome from FindDevice back to Open. WriteReport and
 * ReadReport take no lock and fail without a handle.
 */
#include "device/hid/orvane_hid_control.h"

#include <hidapi.h>

#include <algorithm>
#include <cstring>

#include "device/hid/ctrl_result.h"
#include "platform/clock.h"

namespace {

// Owns one hidapi enumeration list.
struct Enumeration {
  hid_device_info* head = nullptr;
  explicit Enumeration(uint16_t productId) {
    if (HidapiUser::ensureInitialised()) head = hid_enumerate(kOrvaneVendorId, productId);
  }
  ~Enumeration() {
    if (head != nullptr) hid_free_enumeration(head);
  }
  Enumeration(const Enumeration&) = delete;
  Enumeration& operator=(const Enumeration&) = delete;
};

// A clock time-out as hidapi's real milliseconds; a positive wait never
// becomes a poll.
int realMilliseconds(int clockMs) {
  if (clockMs <= 0) return clockMs;
  // The cast truncates, so a wait scaled to 0.4 ms would come out as 0, which hidapi takes as a
  // poll; hence the floor of 1.
  auto real = std::chrono::duration_cast<std::chrono::milliseconds>(plat::realDuration(clockMs)).count();
  return static_cast<int>(std::max<int64_t>(real, 1));
}

}  // namespace

COrvaneHidControl::COrvaneHidControl() = default;

// A virtual call here would reach only the empty base version, so a derived class has to stop its
// I/O thread in its own destructor.
COrvaneHidControl::~COrvaneHidControl() {
  m_bOpened = 0;
  m_bOpenFailed = 0;
  if (m_hDevice != nullptr) {
    hid_close(m_hDevice);
    m_hDevice = nullptr;
  }
}

int COrvaneHidControl::Open(int n) {
  std::lock_guard<std::recursive_mutex> lock(m_lifecycleMutex);
  // Whatever n is, an open handle is closed through Close, which stops the
  // I/O thread before the handle goes away.
  if (m_hDevice != nullptr) Close();
  m_nDeviceIndex = -1;
  m_bOpened = 0;
  m_bOpenFailed = 0;
  m_szDevicePath[0] = 0;

  bool stopped = false;
  for (uint16_t productId : kProductIds) {
    // A plain count of 1 or more also ends the search: with n = 1 and a single 0x0420 device, the
    // later ids are not tried. A failed open returns 0 and lets the search go on.
    if (FindDevice(productId, n) >= 1) {
      m_wVendorId = kOrvaneVendorId;
      m_wProductId = productId;
      stopped = true;
      break;
    }
  }
  if (!stopped) return 0;
  // Stopping is not yet success: n may lie past the last device, or the failed open of an earlier
  // id may still be recorded.
  if (m_bOpened == 0 || m_bOpenFailed == 1) return 0;
  m_nDeviceIndex = n;
  return 1;
}

int COrvaneHidControl::FindDevice(uint16_t productId, int n) {
  Enumeration list(productId);
  int count = 0;
  for (hid_device_info* info = list.head; info != nullptr; info = info->next) {
    if (info->vendor_id != kOrvaneVendorId || info->product_id != productId) continue;
    if (count == n) {
      hid_device* handle = info->path != nullptr ? hid_open_path(info->path) : nullptr;
      m_bOpened = 1;
      if (handle == nullptr) {
        m_bOpenFailed = 1;
        return 0;
      }
      m_bOpenFailed = 0;
      m_hDevice = handle;
      // Copied because info is freed with the list when this method returns.
      std::strncpy(m_szDevicePath, info->path, kPathCapacity - 1);
      m_szDevicePath[kPathCapacity - 1] = 0;
      StartIoThread();
      return 1;
    }
    ++count;
  }
  return count;
}

void COrvaneHidControl::Close() {
  std::lock_guard<std::recursive_mutex> lock(m_lifecycleMutex);
  if (m_bOpened != 1) return;
  StopIoThread();
  m_bOpened = 0;
  m_bOpenFailed = 1;
  if (m_hDevice != nullptr) hid_close(m_hDevice);
  m_hDevice = nullptr;
}

int COrvaneHidControl::WriteReport(const uint8_t* report, int length, int* written) {
  if (written != nullptr) *written = 0;
  if (m_hDevice == nullptr) return ECH_ERR_NOT_INITIALIZED;
  int n = hid_write(m_hDevice, report, static_cast<size_t>(length));
  if (written != nullptr) *written = std::max(n, 0);
  return n < length ? ECH_ERR_USB_IO : CTRL_SUCCESS;
}

int COrvaneHidControl::ReadReport(uint8_t* buffer, int length, int timeoutMs) {
  if (m_hDevice == nullptr) return -1;
  return hid_read_timeout(m_hDevice, buffer, static_cast<size_t>(length), realMilliseconds(timeoutMs));
}

int COrvaneHidControl::CountDevices(uint16_t productId) {
  Enumeration list(productId);
  int count = 0;
  for (hid_device_info* info = list.head; info != nullptr; info = info->next)
    if (info->vendor_id == kOrvaneVendorId && info->product_id == productId) ++count;
  return count;
}
