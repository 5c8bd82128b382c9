/*
 * Fills buffers with random bytes, from getrandom unless a replacement source is set. randomBytes
 * copies that source under the mutex and calls it after the lock is gone, so a slow source holds
 * nobody up.
 */
#include "random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <mutex>

namespace plat {

namespace {
std::mutex gMutex;
RandomSource gSource;

bool kernelRandom(void* out, size_t length) {
  auto* p = static_cast<uint8_t*>(out);
  while (length > 0) {
    // getrandom may deliver fewer bytes than asked for, so the loop goes on with the rest.
    ssize_t n = getrandom(p, length, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}
}  // namespace

bool randomBytes(void* out, size_t length) {
  if (out == nullptr && length != 0) return false;
  RandomSource source;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    source = gSource;
  }
  return source ? source(out, length) : kernelRandom(out, length);
}

void setRandomSourceForTest(RandomSource source) {
  std::lock_guard<std::mutex> lock(gMutex);
  gSource = std::move(source);
}

}  // namespace plat
