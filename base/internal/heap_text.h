// The growing output of the text conversions: a malloc block that callers
// receive as a C string (or Base64 bytes) and release with free. Every
// block it gives up on the way (a growth, a failure) is wiped first, since
// the text may be a password or a key.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qvbase {

class HeapText {
 public:
  HeapText() = default;
  HeapText(const HeapText&) = delete;
  HeapText& operator=(const HeapText&) = delete;
  ~HeapText();

  // Room for `bytes` bytes and a terminator; false when memory runs out.
  bool reserve(size_t bytes);
  bool append(const void* bytes, size_t n);
  bool push(uint8_t byte) {
    if (size_ == room_ && !reserve(size_ + 1)) return false;
    data_[size_++] = byte;
    return true;
  }
  size_t size() const { return size_; }

  // Terminates the text and hands the block over (null when no block could
  // be made); the holder is empty afterwards.
  char* release();

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t room_ = 0;  // bytes before the terminator's place
};

}  // namespace qvbase
