// A data buffer that only grows, guarded by its own mutex. A reserve for a
// larger size replaces the buffer without keeping its contents; the old bytes
// are wiped (APDU traffic passes through these buffers).
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "platform/secure.h"

class GrowableBuffer {
 public:
  // Grows to at least `size` bytes; never shrinks.
  void reserve(size_t size);
  void clear();

  uint8_t* data() { return m_bytes.data(); }
  size_t capacity() const { return m_bytes.size(); }
  std::mutex& mutex() { return m_mutex; }

 private:
  plat::SecureBytes m_bytes;
  std::mutex m_mutex;
};
