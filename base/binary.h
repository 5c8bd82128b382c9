// Byte strings and the two lists built from them. Every clear overwrites
// the bytes with zeros before it releases them.
//
// Status results: 0 success, 1 a required argument is null or a length is
// negative, 2 memory exhausted (the holder or list is left as it was).
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QVBinary {
  uint8_t* data;   // heap block owned by the holder; null when empty
  int32_t length;
} QVBinary;

// The first node is the list itself; `tail` is meaningful there only.
typedef struct QVBinaryList {
  struct QVBinaryList* next;
  struct QVBinaryList* tail;
  QVBinary value;
} QVBinaryList;

typedef struct QVPairList {
  struct QVPairList* next;
  struct QVPairList* tail;
  QVBinary key;
  QVBinary value;
} QVPairList;

enum QVBinaryStatus { QV_BIN_OK = 0, QV_BIN_ARGUMENT = 1, QV_BIN_MEMORY = 2 };

QVBinary* QVBinary_New(int32_t n);
// -1 null holder or negative n; -2 memory (holder then empty).
int QVBinary_Init(QVBinary* b, int32_t n);
int QVBinary_Clear(QVBinary* b);
int QVBinary_SecureClear(QVBinary* b);
void QVBinary_Free(QVBinary* b);
QVBinary* QVBinary_Dup(const QVBinary* b);
int QVBinary_Copy(QVBinary* dst, const QVBinary* src);
int QVBinary_Set(QVBinary* b, const uint8_t* bytes, int32_t n);
int QVBinary_SetString(QVBinary* b, const char* s);
int QVBinary_ToString(char** out, const QVBinary* b);
int QVBinary_Append(QVBinary* b, const uint8_t* bytes, int32_t n);
int QVBinary_AppendString(QVBinary* b, const char* s);
// 0 equal, 1 otherwise (also for null or malformed holders).
int QVBinary_Compare(const QVBinary* a, const QVBinary* b);
// dst = src's bit string read backwards.
int QVBinary_Reverse(QVBinary* dst, const QVBinary* src);

QVBinaryList* QVBinaryList_New(void);
int QVBinaryList_Add(QVBinaryList* list, const QVBinary* b);
int QVBinaryList_Copy(QVBinaryList* dst, const QVBinaryList* src);
int QVBinaryList_Clear(QVBinaryList* list);
void QVBinaryList_Free(QVBinaryList* list);

QVPairList* QVPairList_New(void);
int QVPairList_Add(QVPairList* list, const QVBinary* key, const QVBinary* value);
// out shares the list's bytes; -1 when no key matches.
int QVPairList_Find(QVBinary* out, const QVPairList* list, const QVBinary* key);
int QVPairList_FindString(QVBinary* out, const QVPairList* list, const char* s);
int QVPairList_Clear(QVPairList* list);
void QVPairList_Free(QVPairList* list);

#ifdef __cplusplus
}
#endif
