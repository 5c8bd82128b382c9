// Streams and files: the C library's stream and descriptor calls, the
// toolkit's open-flag word, a line reader and whole-file reading and writing.
#pragma once
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

// The toolkit's open flags; no bit means read-only, translated text.
enum QVFileOpenFlag {
  QV_O_CREATE = 0x1,
  QV_O_EXCLUSIVE = 0x2,
  QV_O_TRUNCATE = 0x8,
  QV_O_APPEND = 0x10,
  QV_O_READ_WRITE = 0x400,
  QV_O_BINARY = 0x800,
  QV_O_WRITE_ONLY = 0x2000,
};

// Mode of files the toolkit creates: owner read and write.
#define QV_FILE_CREATE_MODE 0600

FILE* QVFile_Fopen(const char* path, const char* mode);
size_t QVFile_Fread(void* to, size_t size, size_t count, FILE* stream);
size_t QVFile_Fwrite(const void* from, size_t size, size_t count, FILE* stream);
int QVFile_Fclose(FILE* stream);
int QVFile_Fileno(FILE* stream);
char* QVFile_Gets(char* buffer, int size, FILE* stream);
wchar_t* QVFile_Getws(wchar_t* buffer, int size, FILE* stream);
// whence 0 from the start, 1 from the current position, else from the end.
int QVFile_Seek(FILE* stream, long offset, int whence);
long QVFile_Tell(FILE* stream);
void QVFile_Rewind(FILE* stream);
int QVFile_Flush(FILE* stream);
int QVFile_Remove(const char* path);
int QVStd_Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int QVFile_Printf(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

int QVFile_Open(const char* path, int flags);
// mode 0 means QV_FILE_CREATE_MODE.
int QVFile_Creat(const char* path, int mode);
ssize_t QVFile_Read(int fd, void* to, size_t n);
ssize_t QVFile_Write(int fd, const void* from, size_t n);
int QVFile_Close(int fd);
int QVFile_Stat(const char* path, struct stat* info);
int QVFile_Fstat(int fd, struct stat* info);
int QVFile_Unlink(const char* path);
int QVFile_Access(const char* path, int mode);
int QVFile_Mkdir(const char* path);
// The current folder into buffer; 0, or -1 when it does not fit.
int QVFile_Getcwd(char* buffer, size_t size);

// One line without its line feed (and a final carriage return) into
// buffer, which needs n + 1 bytes; the number of characters kept, -1 on a
// read error, 0 at end of file with nothing read.
int QVFile_ReadLine(int fd, char* buffer, int n);
// The whole file into a new heap buffer (the caller frees it); 4002 when
// it cannot be opened or read.
int QVFile_ReadAll(uint8_t** data, size_t* length, const char* path);
int QVFile_WriteAll(const char* path, const uint8_t* data, size_t n);

#ifdef __cplusplus
}
#endif
