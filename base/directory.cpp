/*
 * Wraps a platform directory stream in a heap handle: open creates both, each read copies one
 * entry into the caller's record, and close releases both. The handle owns the stream, so it must
 * not be used after QVDir_Close.
 */
#include "base/directory.h"

#include <dirent.h>

#include <cstring>
#include <new>

#include "base/error.h"
#include "base/status.h"

struct QVDir {
  DIR* stream;
};

extern "C" {

QVDir* QVDir_Open(const char* path) {
  if (path == nullptr) return nullptr;
  DIR* stream = opendir(path);
  if (stream == nullptr) return nullptr;
  auto* dir = new (std::nothrow) QVDir{stream};
  if (dir == nullptr) {
    // No handle exists yet to own the stream, so it is closed here.
    closedir(stream);
    QVError_Set(QV_BASE_NO_MEMORY, "", 0);
  }
  return dir;
}

int QVDir_Read(QVDir* dir, QVDirEntry* entry, QVDirEntry** result) {
  if (entry == nullptr || result == nullptr) return QV_BASE_NULL_ENTRY;
  *result = nullptr;
  if (dir == nullptr) return QV_BASE_NULL_ENTRY;
  struct dirent* found = readdir(dir->stream);
  if (found == nullptr) return 0;
  std::memset(entry, 0, sizeof *entry);
  entry->type = found->d_type == DT_DIR ? QV_DIR_TYPE_DIRECTORY
                : found->d_type == DT_REG ? QV_DIR_TYPE_FILE
                                          : QV_DIR_TYPE_OTHER;
  // name holds 257 bytes: at most 256 are copied and the last is kept for the terminator.
  std::strncpy(entry->name, found->d_name, 256);
  entry->name[256] = '\0';
  *result = entry;
  return 0;
}

int QVDir_Close(QVDir* dir) {
  if (dir == nullptr) return -1;
  closedir(dir->stream);
  delete dir;
  return 0;
}

}  // extern "C"
