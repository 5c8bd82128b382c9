// The continuous test of the process-wide generator's output.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "crypto/status.h"
#include "platform/secure.h"

namespace qv {

// The first ten output bytes of every call (short calls accumulate) form a
// block compared with the previous one; two equal blocks fail for good.
class ContinuousTest {
 public:
  static constexpr size_t kBlock = 10;

  int check(uint8_t* out, size_t length) {
    if (fill_ < kBlock) {
      take(out, length, kBlock);
      return QV_OK;
    }
    if (fill_ < 2 * kBlock) {
      take(out, length, 2 * kBlock);
      if (fill_ < 2 * kBlock) return QV_OK;
    }
    if (std::memcmp(window_, window_ + kBlock, kBlock) == 0) {
      plat::secureZero(out, length);
      return QV_ERR_CONTINUOUS_TEST;
    }
    std::memcpy(window_, window_ + kBlock, kBlock);
    fill_ = kBlock;
    return QV_OK;
  }
  bool failed() const {
    return fill_ == 2 * kBlock && std::memcmp(window_, window_ + kBlock, kBlock) == 0;
  }
  void reset() {
    plat::secureZero(window_, sizeof window_);
    fill_ = 0;
  }

 private:
  void take(const uint8_t* out, size_t length, size_t upTo) {
    size_t n = upTo - fill_;
    if (n > length) n = length;
    std::memcpy(window_ + fill_, out, n);
    fill_ += n;
  }
  uint8_t window_[2 * kBlock] = {};
  size_t fill_ = 0;
};

}  // namespace qv
