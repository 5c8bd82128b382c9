// A data buffer that only grows, guarded by its own mutex. A reserve for a
// larger size replaces the buffer without keeping its contents; the old bytes
// are wiped (APDU traffic passes through these buffers).
//
// Writers say how far they wrote (noteWritten); clear() then wipes only up to
// the furthest byte written since the last clear, so the buffer is all zero
// afterwards at the cost of what was used, not of its capacity.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "platform/secure.h"

class GrowableBuffer {
 public:
  // Grows to at least `size` bytes; never shrinks.
  void reserve(size_t size);
  // Bytes [0, end) may hold data now.
  void noteWritten(size_t end);
  void clear();

  uint8_t* data() { return m_bytes.data(); }
  size_t capacity() const { return m_bytes.size(); }
  // One past the furthest byte that may be non-zero.
  size_t highWater() const { return m_highWater; }
  std::mutex& mutex() { return m_mutex; }

 private:
  plat::SecureBytes m_bytes;
  size_t m_highWater = 0;
  std::mutex m_mutex;
};

// Clears a buffer, under its lock, when the scope ends.
class ClearOnExit {
 public:
  explicit ClearOnExit(GrowableBuffer& buffer) : m_buffer(buffer) {}
  ~ClearOnExit() {
    std::lock_guard<std::mutex> lock(m_buffer.mutex());
    m_buffer.clear();
  }
  ClearOnExit(const ClearOnExit&) = delete;
  ClearOnExit& operator=(const ClearOnExit&) = delete;

 private:
  GrowableBuffer& m_buffer;
};
