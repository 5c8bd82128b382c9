/*
 * Opens an append stream in two steps, open for the flags and mode and then fdopen for the stream.
 */
#include "private_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace plat {

FILE* openPrivateAppend(const char* path, bool readable) {
  if (path == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  const int access = readable ? O_RDWR : O_WRONLY;
  int fd = ::open(path, access | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  FILE* stream = fdopen(fd, readable ? "a+" : "a");
  if (stream == nullptr) {
    // close may change errno, so the cause from fdopen is kept across it.
    int saved = errno;
    ::close(fd);
    errno = saved;
  }
  return stream;
}

}  // namespace plat
