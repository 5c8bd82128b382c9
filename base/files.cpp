/*
 * Wraps the C library's stream calls and the system's descriptor calls in C-linkage functions,
 * most of which pass arguments and results straight through. Logic of its own lies in the
 * open-flag translation, the redirected printf, the line reader and the whole-file calls.
 * Descriptors opened here by number carry O_CLOEXEC, so a program started with exec does not
 * inherit them. No state is kept between calls; position and buffering belong to the caller's
 * stream or descriptor.
 */
#include "base/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "base/status.h"
#include "platform/debug_sink.h"

namespace {

// The access mode is one choice, and read-write wins if both access bits are set; the other bits
// add up. For example, 0x2009 (write-only, truncate, create) gives O_WRONLY | O_CREAT | O_TRUNC |
// O_CLOEXEC.
int translateFlags(int flags) {
  int os = 0;
  if (flags & QV_O_READ_WRITE) {
    os = O_RDWR;
  } else if (flags & QV_O_WRITE_ONLY) {
    os = O_WRONLY;
  } else {
    os = O_RDONLY;
  }
  if (flags & QV_O_CREATE) os |= O_CREAT;
  if (flags & QV_O_EXCLUSIVE) os |= O_EXCL;
  if (flags & QV_O_TRUNCATE) os |= O_TRUNC;
  if (flags & QV_O_APPEND) os |= O_APPEND;
  return os | O_CLOEXEC;  // binary and text are the same on this platform
}

// Closes the stream on every exit path.
struct StreamCloser {
  FILE* stream;
  ~StreamCloser() {
    // fclose must not get null, which is what the holder has after a failed open.
    if (stream != nullptr) std::fclose(stream);
  }
};

}  // namespace

extern "C" {

FILE* QVFile_Fopen(const char* path, const char* mode) { return std::fopen(path, mode); }
size_t QVFile_Fread(void* to, size_t size, size_t count, FILE* stream) { return std::fread(to, size, count, stream); }
size_t QVFile_Fwrite(const void* from, size_t size, size_t count, FILE* stream) {
  return std::fwrite(from, size, count, stream);
}
int QVFile_Fclose(FILE* stream) { return std::fclose(stream); }
int QVFile_Fileno(FILE* stream) { return fileno(stream); }
char* QVFile_Gets(char* buffer, int size, FILE* stream) { return std::fgets(buffer, size, stream); }
wchar_t* QVFile_Getws(wchar_t* buffer, int size, FILE* stream) { return std::fgetws(buffer, size, stream); }
int QVFile_Seek(FILE* stream, long offset, int whence) {
  return std::fseek(stream, offset, whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END);
}
long QVFile_Tell(FILE* stream) { return std::ftell(stream); }
void QVFile_Rewind(FILE* stream) { std::rewind(stream); }
int QVFile_Flush(FILE* stream) { return std::fflush(stream); }
int QVFile_Remove(const char* path) { return std::remove(path); }

// The toolkit runs inside a PKCS#11 host, whose stdout belongs to the host:
// its printf writes to the debugger output and answers the length printf
// would have written.
int QVStd_Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // This pass only measures. It consumes the argument list it is given, hence the copy: args must
  // still be unread for the debug output below.
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  plat::debugVPrintf(format, args);
  va_end(args);
  return n;
}

int QVFile_Printf(FILE* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = std::vfprintf(stream, format, args);
  va_end(args);
  return n;
}

// The mode counts only when the call creates the file, and the process umask can narrow it
// further.
int QVFile_Open(const char* path, int flags) { return open(path, translateFlags(flags), QV_FILE_CREATE_MODE); }

int QVFile_Creat(const char* path, int mode) {
  // The mask keeps just the permission bits: 04755 becomes 0755.
  return open(path, O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, mode == 0 ? QV_FILE_CREATE_MODE : mode & 0777);
}

ssize_t QVFile_Read(int fd, void* to, size_t n) { return read(fd, to, n); }
ssize_t QVFile_Write(int fd, const void* from, size_t n) { return write(fd, from, n); }
int QVFile_Close(int fd) { return close(fd); }
int QVFile_Stat(const char* path, struct stat* info) { return stat(path, info); }
int QVFile_Fstat(int fd, struct stat* info) { return fstat(fd, info); }
int QVFile_Unlink(const char* path) { return unlink(path); }
int QVFile_Access(const char* path, int mode) { return access(path, mode); }
int QVFile_Mkdir(const char* path) { return mkdir(path, 0755); }

int QVFile_Getcwd(char* buffer, size_t size) { return getcwd(buffer, size) != nullptr ? 0 : -1; }

int QVFile_ReadLine(int fd, char* buffer, int n) {
  if (buffer == nullptr || n < 0) return -1;
  int kept = 0;
  while (kept < n) {
    char c;
    // Reading single bytes leaves the descriptor just past the line feed, so the next read starts
    // at the following line.
    ssize_t got = read(fd, &c, 1);
    if (got < 0) {
      // A signal arrived before any byte was read, so the same read is repeated.
      if (errno == EINTR) continue;
      buffer[kept] = '\0';
      return -1;
    }
    if (got == 0 || c == '\n') break;
    buffer[kept++] = c;
  }
  // "ab\r\n" with n = 10 gathers three characters and returns 2. A line longer than n is returned
  // in pieces, and a blank line gives 0.
  if (kept > 0 && buffer[kept - 1] == '\r') --kept;
  buffer[kept] = '\0';
  return kept;
}

int QVFile_ReadAll(uint8_t** data, size_t* length, const char* path) {
  if (data == nullptr || length == nullptr || path == nullptr) return QV_BASE_NULL_ENTRY;
  *data = nullptr;
  *length = 0;
  StreamCloser file{std::fopen(path, "rb")};
  if (file.stream == nullptr) return QV_BASE_FILE_IO;
  // The size comes from seeking to the end, so a pipe or other unseekable source fails here.
  if (std::fseek(file.stream, 0, SEEK_END) != 0) return QV_BASE_FILE_IO;
  long size = std::ftell(file.stream);
  if (size < 0 || std::fseek(file.stream, 0, SEEK_SET) != 0) return QV_BASE_FILE_IO;
  // One spare byte so that an empty file still gives a buffer to free.
  auto* buffer = static_cast<uint8_t*>(std::malloc(size_t(size) + 1));
  if (buffer == nullptr) return QV_BASE_NO_MEMORY;
  // Fewer bytes than measured counts as a failure, and the outputs keep their null and 0. The
  // spare byte is never set, so callers must go by the length.
  if (std::fread(buffer, 1, size_t(size), file.stream) != size_t(size)) {
    std::free(buffer);
    return QV_BASE_FILE_IO;
  }
  *data = buffer;
  *length = size_t(size);
  return 0;
}

int QVFile_WriteAll(const char* path, const uint8_t* data, size_t n) {
  if (path == nullptr || (data == nullptr && n != 0)) return QV_BASE_NULL_ENTRY;
  // Opening by descriptor lets a new file start with the owner-only mode, which fopen cannot
  // request. Earlier content is gone from here on, even if a later step fails.
  int fd = open(path, O_CREAT | O_RDWR | O_TRUNC | O_CLOEXEC, QV_FILE_CREATE_MODE);
  if (fd < 0) return QV_BASE_FILE_IO;
  StreamCloser file{fdopen(fd, "wb+")};
  if (file.stream == nullptr) {
    // The stream takes over the descriptor only when fdopen succeeds; otherwise it must be closed
    // by hand.
    close(fd);
    return QV_BASE_FILE_IO;
  }
  if (n != 0 && std::fwrite(data, 1, n, file.stream) != n) return QV_BASE_FILE_IO;
  return 0;
}

}  // extern "C"
