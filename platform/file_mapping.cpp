#include "file_mapping.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "paths.h"

namespace plat {

namespace {
int openPrivate(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || st.st_uid != getuid() || (st.st_mode & 0077) != 0) {
    ::close(fd);
    errno = EPERM;
    return -1;
  }
  return fd;
}

// Attach and detach run one at a time per name, so the users file's lock
// state can be read without races.
class AttachGuard {
 public:
  explicit AttachGuard(const std::string& path) : fd_(openPrivate(path)) {
    if (fd_ >= 0 && flock(fd_, LOCK_EX) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~AttachGuard() {
    if (fd_ >= 0) ::close(fd_);  // closing drops the lock
  }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};
}  // namespace

std::unique_ptr<FileMapping> FileMapping::open(const std::string& name, size_t size, std::string* error) {
  auto fail = [&](const char* what, const std::string& path) -> std::unique_ptr<FileMapping> {
    if (error != nullptr) *error = std::string(what) + " " + path + ": " + strerror(errno);
    return nullptr;
  };
  if (size == 0) {
    errno = EINVAL;
    return fail("size 0 for", name);
  }
  std::unique_ptr<FileMapping> m(new FileMapping);
  m->name_ = name;
  m->size_ = size;
  m->path_ = objectPath(name, "map");

  AttachGuard guard(m->path_ + ".lock");
  if (!guard.ok()) return fail("lock", m->path_ + ".lock");

  // Every attached process holds a shared lock on the users file; whoever
  // gets it exclusively is alone.
  m->usersFd_ = openPrivate(m->path_ + ".users");
  if (m->usersFd_ < 0) return fail("open", m->path_ + ".users");
  m->first_ = flock(m->usersFd_, LOCK_EX | LOCK_NB) == 0;
  if (flock(m->usersFd_, LOCK_SH) != 0) return fail("lock", m->path_ + ".users");

  m->fd_ = openPrivate(m->path_);
  if (m->fd_ < 0) return fail("open", m->path_);
  if (m->first_ && ftruncate(m->fd_, 0) != 0) return fail("reset", m->path_);
  struct stat st {};
  if (fstat(m->fd_, &st) != 0) return fail("stat", m->path_);
  if (static_cast<size_t>(st.st_size) < size && ftruncate(m->fd_, static_cast<off_t>(size)) != 0)
    return fail("size", m->path_);
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, m->fd_, 0);
  if (p == MAP_FAILED) return fail("map", m->path_);
  m->data_ = p;
  return m;
}

FileMapping::~FileMapping() {
  AttachGuard guard(path_ + ".lock");
  if (data_ != nullptr) munmap(data_, size_);
  if (guard.ok() && usersFd_ >= 0 && fd_ >= 0 && flock(usersFd_, LOCK_EX | LOCK_NB) == 0) {
    // Last one out: nothing of the shared contents outlives the users.
    if (ftruncate(fd_, 0) != 0) {
    }
  }
  if (fd_ >= 0) ::close(fd_);
  if (usersFd_ >= 0) ::close(usersFd_);
}

}  // namespace plat
