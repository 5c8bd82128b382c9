/*
 * Grows a text block by doubling, with one byte kept beyond room_ for the terminator, and wipes
 * each block it drops until release passes the last one to the caller.
 */
#include "base/internal/heap_text.h"

#include <cstdlib>
#include <cstring>

#include "platform/secure.h"

namespace qvbase {

namespace {

void wipeAndFree(uint8_t* data, size_t n) {
  if (data == nullptr) return;
  plat::secureZero(data, n);
  std::free(data);
}

}  // namespace

HeapText::~HeapText() { wipeAndFree(data_, room_ + 1); }

bool HeapText::reserve(size_t bytes) {
  if (data_ != nullptr && bytes <= room_) return true;
  // With room_ 16 and 40 bytes wanted, room goes 16, 32, 64; a first block gets exactly the size
  // asked for.
  size_t room = room_ > 0 ? room_ : bytes;
  while (room < bytes) {
    if (room > (SIZE_MAX - 1) / 2) {
      room = bytes;
      break;
    }
    room *= 2;
  }
  if (room == SIZE_MAX) return false;
  // A fresh block rather than realloc, so the old one can be wiped.
  auto* data = static_cast<uint8_t*>(std::malloc(room + 1));
  if (data == nullptr) return false;
  if (size_ != 0) std::memcpy(data, data_, size_);
  wipeAndFree(data_, room_ + 1);
  data_ = data;
  room_ = room;
  return true;
}

bool HeapText::append(const void* bytes, size_t n) {
  // Comparing by subtraction keeps size_ + n from wrapping before reserve sees it.
  if (n > SIZE_MAX - 1 - size_ || !reserve(size_ + n)) return false;
  if (n != 0) std::memcpy(data_ + size_, bytes, n);
  size_ += n;
  return true;
}

char* HeapText::release() {
  if (data_ == nullptr && !reserve(0)) return nullptr;
  data_[size_] = 0;
  char* text = reinterpret_cast<char*>(data_);
  data_ = nullptr;
  size_ = room_ = 0;
  return text;
}

}  // namespace qvbase
