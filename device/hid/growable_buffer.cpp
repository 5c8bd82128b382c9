#include "device/hid/growable_buffer.h"

#include <algorithm>

void GrowableBuffer::reserve(size_t size) {
  if (size <= m_bytes.size()) return;
  // Replaced, not extended: the contents are not kept, and the old bytes are
  // wiped by the allocator.
  plat::SecureBytes bigger(size);
  m_bytes.swap(bigger);
  m_highWater = 0;
}

void GrowableBuffer::noteWritten(size_t end) { m_highWater = std::max(m_highWater, std::min(end, m_bytes.size())); }

void GrowableBuffer::clear() {
  plat::secureZero(m_bytes.data(), m_highWater);
  m_highWater = 0;
}
