// The enumeration half of a hidapi stand-in (the engine tests' and the
// fuzzers'): a list of the stand-in's devices that hid_free_enumeration
// releases.
#pragma once
#include <hidapi.h>

#include <cstdlib>
#include <cstring>

namespace lumora::test {

class FakeEnumeration {
 public:
  // Whether a device of `productId` answers hid_enumerate(vendorId, wanted).
  static bool wanted(unsigned short vendorId, unsigned short wanted, unsigned short productId) {
    return vendorId == kVendorId && (wanted == 0 || wanted == productId);
  }
  void add(const char* path, unsigned short productId) {
    auto* info = new hid_device_info{};
    info->path = strdup(path);
    info->vendor_id = kVendorId;
    info->product_id = productId;
    *tail_ = info;
    tail_ = &info->next;
  }
  hid_device_info* release() { return head_; }

  static void free(hid_device_info* devs) {
    while (devs != nullptr) {
      hid_device_info* next = devs->next;
      std::free(devs->path);
      delete devs;
      devs = next;
    }
  }

 private:
  static constexpr unsigned short kVendorId = 0x3A7E;
  hid_device_info* head_ = nullptr;
  hid_device_info** tail_ = &head_;
};

}  // namespace lumora::test
