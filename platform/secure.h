// Wiping secrets: a zeroing that the compiler cannot drop, and a byte buffer
// that wipes itself before its memory is released.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace plat {

void secureZero(void* data, size_t length);

template <typename T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() = default;
  template <typename U>
  WipingAllocator(const WipingAllocator<U>&) {}
  T* allocate(size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, size_t n) {
    secureZero(p, n * sizeof(T));
    std::allocator<T>().deallocate(p, n);
  }
  template <typename U>
  bool operator==(const WipingAllocator<U>&) const { return true; }
};

// Use for PINs, keys and plain key records.
using SecureBytes = std::vector<uint8_t, WipingAllocator<uint8_t>>;

}  // namespace plat
