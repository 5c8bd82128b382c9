// The module's owned byte buffer; its bytes are wiped whenever they are
// released.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/secure.h"

namespace qeln::base {

class ByteArray {
 public:
  ByteArray() = default;
  ByteArray(const uint8_t* data, size_t length) : bytes_(data, data + length) {}
  explicit ByteArray(size_t length) : bytes_(length, 0) {}
  virtual ~ByteArray() = default;

  uint8_t* data() { return bytes_.empty() ? nullptr : bytes_.data(); }
  const uint8_t* data() const { return bytes_.empty() ? nullptr : bytes_.data(); }
  int32_t length() const { return static_cast<int32_t>(bytes_.size()); }
  void assign(const uint8_t* data, size_t length) {
    plat::SecureBytes fresh(data, data + length);
    bytes_.swap(fresh);
  }
  // Wipes and releases the bytes.
  void clear() { plat::SecureBytes().swap(bytes_); }
  bool equals(const ByteArray& other) const { return bytes_ == other.bytes_; }
  bool empty() const { return bytes_.empty(); }

 private:
  plat::SecureBytes bytes_;
};

}  // namespace qeln::base
