/*
 * Forwards allocation and block calls to the C library, and adds a compare with normalised results
 * and a wipe that accepts null.
 */
#include "base/memory.h"

#include <cstdlib>
#include <cstring>

#include "platform/secure.h"

extern "C" {

void* QVMem_Malloc(size_t size) { return std::malloc(size); }
void* QVMem_Calloc(size_t count, size_t size) { return std::calloc(count, size); }
void* QVMem_Realloc(void* block, size_t size) { return std::realloc(block, size); }
void QVMem_Free(void* block) {
  if (block != nullptr) std::free(block);
}
// The two blocks must not overlap; QVMem_Move is the call for those that may.
void* QVMem_Copy(void* to, const void* from, size_t n) { return std::memcpy(to, from, n); }
void* QVMem_Move(void* to, const void* from, size_t n) { return std::memmove(to, from, n); }
void* QVMem_Ccopy(void* to, const void* from, int stop, size_t n) { return memccpy(to, from, stop, n); }
void* QVMem_Set(void* block, int value, size_t n) { return std::memset(block, value, n); }

// memcmp promises only the sign of its result, so a 7 becomes 1 and a -3 becomes -1.
int QVMem_Compare(const void* a, const void* b, size_t n) {
  int r = std::memcmp(a, b, n);
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

void QVMem_Cleanse(void* block, size_t n) {
  if (block == nullptr) return;
  plat::secureZero(block, n);
  std::memset(block, 0, n);
}

}  // extern "C"
