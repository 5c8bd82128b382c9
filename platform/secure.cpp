/*
 * Wipes memory with explicit_bzero, and does nothing for a null or empty range.
 */
#include "secure.h"

#include <cstring>

namespace plat {

void secureZero(void* data, size_t length) {
  if (data == nullptr || length == 0) return;
  explicit_bzero(data, length);
}

}  // namespace plat
