// An opendir-style folder reader.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum QVDirEntryType { QV_DIR_TYPE_DIRECTORY = 4, QV_DIR_TYPE_FILE = 16, QV_DIR_TYPE_OTHER = 255 };

typedef struct QVDirEntry {
  uint32_t inode;          // always 0
  uint32_t offset;         // always 0
  uint16_t recordLength;   // always 0
  uint8_t type;            // QVDirEntryType
  char name[257];
} QVDirEntry;

typedef struct QVDir QVDir;

// Null when the folder cannot be read; when the state cannot be allocated,
// also the last error 1002.
QVDir* QVDir_Open(const char* path);
// 1001 for a null entry; otherwise 0 with *result the entry, or null at the
// end of the folder.
int QVDir_Read(QVDir* dir, QVDirEntry* entry, QVDirEntry** result);
// -1 for null, else 0.
int QVDir_Close(QVDir* dir);

#ifdef __cplusplus
}
#endif
