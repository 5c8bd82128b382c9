/*
 * Opens a file, has it sized and set up by the first process that gets the lock, and maps it as
 * shared memory. The flock makes creators take turns: whoever comes second waits, then finds the
 * object initialised and leaves it alone. Without create, an object that is not ready is an error
 * instead.
 */
#include "shared_object.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plat {

namespace {
// errno is turned into text before close can change it.
int fail(std::string* error, const std::string& what, const std::string& path, int fd) {
  if (error != nullptr) *error = what + " " + path + ": " + strerror(errno);
  if (fd >= 0) close(fd);
  return -1;
}
}  // namespace

int openSharedObject(const std::string& path, size_t size, bool create, SharedInit init,
                     SharedCheck initialised, void** memory, std::string* error) {
  int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT : 0);
  int fd = ::open(path.c_str(), flags, 0600);
  if (fd < 0) return fail(error, "open", path, -1);
  struct stat st {};
  if (fstat(fd, &st) != 0) return fail(error, "stat", path, fd);
  if (st.st_uid != getuid() || (st.st_mode & 0077) != 0) {
    errno = EPERM;
    return fail(error, "refusing object not private to this user", path, fd);
  }
  if (flock(fd, LOCK_EX) != 0) return fail(error, "lock", path, fd);
  // The size is read again because another process may have grown the file while this one waited
  // for the lock.
  if (fstat(fd, &st) != 0) return fail(error, "stat", path, fd);
  if (static_cast<size_t>(st.st_size) < size) {
    if (!create) {
      flock(fd, LOCK_UN);
      errno = ENOENT;
      return fail(error, "not initialised", path, fd);
    }
    // The added bytes read as zero, so the initialised check has to reject zeroed memory for init
    // to run.
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) return fail(error, "size", path, fd);
  }
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return fail(error, "map", path, fd);
  if (!initialised(p)) {
    if (!create) {
      munmap(p, size);
      flock(fd, LOCK_UN);
      errno = ENOENT;
      return fail(error, "not initialised", path, fd);
    }
    init(p);
  }
  flock(fd, LOCK_UN);
  *memory = p;
  return fd;
}

}  // namespace plat
