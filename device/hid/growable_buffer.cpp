#include "device/hid/growable_buffer.h"

void GrowableBuffer::reserve(size_t size) {
  if (size <= m_bytes.size()) return;
  // Replaced, not extended: the contents are not kept, and the old bytes are
  // wiped by the allocator.
  plat::SecureBytes bigger(size);
  m_bytes.swap(bigger);
}

void GrowableBuffer::clear() { plat::secureZero(m_bytes.data(), m_bytes.size()); }
