// Takes the fuzz input apart, front to back.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fuzz {

struct Reader {
  const uint8_t* data;
  size_t size;
  // Copies the next n bytes out; false, with nothing taken, when fewer are left.
  bool take(void* out, size_t n) {
    if (size < n) return false;
    if (n == 0) return true;
    std::memcpy(out, data, n);
    data += n;
    size -= n;
    return true;
  }
};

}  // namespace fuzz
