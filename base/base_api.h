// QVBaseApi: the base layer's process-wide table of function pointers, one
// named, typed field per slot in slot order (field k is slot k). Filled once
// by the toolkit start-up; null slots belong to parts not built in.
#pragma once
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

// Incomplete types are enough here, because the table mentions these structs only through
// pointers. The fields below spell out the struct keyword so that the header also reads as C.
struct QVBinary;
struct QVBinaryList;
struct QVPairList;
struct QVLogContext;
struct QVDir;
struct QVDirEntry;

// The shared no-op of the tables: ignores its arguments and returns 0.
typedef int (*QVNoOpFn)(...);
int QVToolkit_NoOp(...);
// A slot whose part is not built here; its owner gives it a type.
typedef void (*QVUntypedSlot)(void);
// Named because signalSet both takes and returns such a pointer, as the C library's signal does.
typedef void (*QVSignalHandler)(int);

// The argument is an int, as in the C library's ctype functions, rather than a char.
typedef int (*QVCtypeFn)(int);
// Accepts const text but returns a plain char pointer, the convention of strchr in C.
typedef char* (*QVStrChrFn)(const char*, int);
// Shared by the case and trim fields. The signature passes no buffer or size, so a caller has no
// way to state how much room there is.
typedef char* (*QVStrMapFn)(const char*);
// The int result is a status and the text comes back through out, so a failure can be told from an
// empty result.
typedef int (*QVUrlFn)(const char* text, char** out);

// The layout is the contract: every field is one pointer wide, so slot k starts at k *
// sizeof(void*). With 8-byte pointers logOpen, slot 129, starts at byte 1032. Inserting, removing
// or reordering a field moves the others under code that addresses them by number, so a new field
// belongs at the end, together with a larger QV_BASE_SLOT_COUNT and an assignment in
// QVBase_FillApi.
typedef struct QVBaseApi {
  int (*errorSet)(int code, const char* message, int value);                  // 0
  int (*errorGetCode)(void);                                                 // 1
  // The three allocation fields have twins at slots 140 to 142, filled with the same functions.
  void* (*memMalloc)(size_t);                                                // 2
  void* (*memCalloc)(size_t, size_t);                                        // 3
  void* (*memRealloc)(void*, size_t);                                        // 4
  void (*freeTypes)(void*);                                                  // 5
  void* (*memCopy)(void*, const void*, size_t);                              // 6
  void* (*memMove)(void*, const void*, size_t);                              // 7
  // The int comes before the size, the parameter order of memccpy.
  void* (*memCcopy)(void*, const void*, int, size_t);                        // 8
  void* (*memSet)(void*, int, size_t);                                       // 9
  int (*memCompare)(const void*, const void*, size_t);                       // 10
  // Fields declared together are laid out from left to right, so isAlnum is slot 11 and isGraph is
  // slot 17. Reordering the names on one line changes the slots just as moving whole lines would.
  QVCtypeFn isAlnum, isAlpha, isAscii, isSpace, isCntrl, isDigit, isGraph;   // 11-17
  // isSpace2 takes slot 21, between isPunct and isUpper, and holds the same function as isSpace in
  // slot 14.
  QVCtypeFn isLower, isPrint, isPunct, isSpace2, isUpper, isXdigit;          // 18-23
  QVCtypeFn toLower, toUpper;                                                // 24-25
  QVStrChrFn strChr;                                                         // 26
  int (*strColl)(const char*, const char*);                                  // 27
  size_t (*strCspn)(const char*, const char*);                               // 28
  char* (*strDup)(const char*);                                              // 29
  size_t (*strLen)(const char*);                                             // 30
  char* (*strNcat)(char*, const char*, size_t);                              // 31
  int (*strNcmp)(const char*, const char*, size_t);                          // 32
  int (*strCmp)(const char*, const char*);                                   // 33
  char* (*strNcpy)(char*, const char*, size_t);                              // 34
  int (*strNicmp)(const char*, const char*, size_t);                         // 35
  char* (*strPbrk)(const char*, const char*);                                // 36
  QVStrChrFn strRchr;                                                        // 37
  // A no-op field carries its slot number in its name; the assertions at the end check this one
  // and noOp98 against their positions.
  QVNoOpFn noOp38;                                                           // 38
  size_t (*strSpn)(const char*, const char*);                                // 39
  char* (*strStr)(const char*, const char*);                                 // 40
  // The third parameter gives it the shape of strtok_r, where the scan position is kept by the
  // caller.
  char* (*strTok)(char*, const char*, char**);                               // 41
  size_t (*strXfrm)(char*, const char*, size_t);                             // 42
  QVStrChrFn strChr2;                                                        // 43
  QVStrChrFn strRchr2;                                                       // 44
  char* (*strError)(int);                                                    // 45
  // Five slots on one line: strToLower is 46, strToUpper 47, strLTrim 48, strRTrim 49 and strTrim
  // 50.
  QVStrMapFn strToLower, strToUpper, strLTrim, strRTrim, strTrim;            // 46-50
  char* (*fileGets)(char*, int, FILE*);                                      // 51
  wchar_t* (*fileGetws)(wchar_t*, int, FILE*);                               // 52
  int (*stdPrintf)(const char*, ...);                                        // 53
  int (*filePrintf)(FILE*, const char*, ...);                                // 54
  int (*strSprintf)(char*, const char*, ...);                                // 55
  // The va_list counterpart of strSprintf; like it, this takes no buffer size, which only
  // strSnprintf does.
  int (*strVsprintf)(char*, const char*, va_list);                           // 56
  int (*strSnprintf)(char*, size_t, const char*, ...);                       // 57
  int (*fileRemove)(const char*);                                            // 58
  int (*fileSeek)(FILE*, long, int);                                         // 59
  long (*fileTell)(FILE*);                                                   // 60
  void (*fileRewind)(FILE*);                                                 // 61
  int (*fileFlush)(FILE*);                                                   // 62
  int (*stdAtoi)(const char*);                                               // 63
  long (*stdAtol)(const char*);                                              // 64
  // Two adjacent slots of one type, both filled with the same function.
  long long (*stdAtoll)(const char*);                                        // 65
  long long (*stdAtoll2)(const char*);                                       // 66
  double (*stdAtof)(const char*);                                            // 67
  double (*stdStrtod)(const char*, char**);                                  // 68
  float (*stdStrtof)(const char*, char**);                                   // 69
  long double (*stdStrtold)(const char*, char**);                            // 70
  long (*stdStrtol)(const char*, char**, int);                               // 71
  long long (*stdStrtoll)(const char*, char**, int);                         // 72
  int (*procSleep)(unsigned seconds);                                        // 73
  char* (*envGet)(const char*);                                              // 74
  void (*procExit)(int);                                                     // 75
  int (*stdAbs)(int);                                                        // 76
  int (*stdAbs2)(int);                                                       // 77
  long long (*stdLlabs)(long long);                                          // 78
  unsigned long (*stdStrtoul)(const char*, char**, int);                     // 79
  unsigned long long (*stdStrtoull)(const char*, char**, int);               // 80
  // The second parameter is a buffer from the caller, the shape of asctime_r and its relatives.
  char* (*timeAsctime)(const struct tm*, char*);                             // 81
  // Times cross the table as int64_t rather than time_t, so the signature does not depend on the
  // platform's width of time_t. A caller holding a time_t converts it to a separate variable
  // instead of casting the pointer.
  char* (*timeCtime)(const int64_t*, char*);                                 // 82
  struct tm* (*timeGmtime)(const int64_t*, struct tm*);                      // 83
  struct tm* (*timeLocaltime)(const int64_t*, struct tm*);                   // 84
  int64_t (*timeMktime)(struct tm*);                                         // 85
  int64_t (*timeTime)(int64_t*);                                             // 86
  char* (*timeGetDate)(char, char*);                                         // 87
  char* (*timeGetTime)(char, char*);                                         // 88
  char* (*timeGetTimestamp)(char, char, char, char*);                        // 89
  // Exactly two parameters, where the POSIX open is variadic: there is no place for a creation
  // mode, which only fileCreat accepts.
  int (*fileOpen)(const char*, int flags);                                   // 90
  int (*fileCreat)(const char*, int mode);                                   // 91
  // The count asked for is unsigned but the result is signed, so it must not be stored in a size_t
  // before it is tested for a negative value.
  ssize_t (*fileRead)(int, void*, size_t);                                   // 92
  ssize_t (*fileWrite)(int, const void*, size_t);                            // 93
  int (*fileReadLine)(int, char*, int);                                      // 94
  int (*fileClose)(int);                                                     // 95
  int (*fileStat)(const char*, struct stat*);                                // 96
  int (*fileFstat)(int, struct stat*);                                       // 97
  QVNoOpFn noOp98;                                                           // 98
  int (*fileFileno)(FILE*);                                                  // 99
  FILE* (*fileFopen)(const char*, const char*);                              // 100
  size_t (*fileFread)(void*, size_t, size_t, FILE*);                         // 101
  size_t (*fileFwrite)(const void*, size_t, size_t, FILE*);                  // 102
  int (*fileFclose)(FILE*);                                                  // 103
  QVNoOpFn noOp104;                                                          // 104
  int (*fileUnlink)(const char*);                                            // 105
  int (*fileAccess)(const char*, int);                                       // 106
  // Takes the path alone, without the mode argument of the POSIX mkdir.
  int (*fileMkdir)(const char*);                                             // 107
  // Returns an int where the POSIX getcwd returns the buffer pointer, so a test written for that
  // function does not carry over.
  int (*fileGetcwd)(char*, size_t);                                          // 108
  void* (*dlOpen)(const char*, int);                                         // 109
  char* (*dlError)(void);                                                    // 110
  void* (*dlSym)(void*, const char*);                                        // 111
  int (*dlClose)(void*);                                                     // 112
  // Written with the handler typedef; spelled out in full, this would be a function pointer
  // returning a function pointer.
  QVSignalHandler (*signalSet)(int, QVSignalHandler);                        // 113
  QVNoOpFn noOp114;                                                          // 114
  QVNoOpFn noOp115;                                                          // 115
  uint32_t (*netHtonl)(uint32_t);                                            // 116
  uint16_t (*netHtons)(uint16_t);                                            // 117
  uint32_t (*netNtohl)(uint32_t);                                            // 118
  uint16_t (*netNtohs)(uint16_t);                                            // 119
  // Two places that hold the numbering, so that dirOpen stays slot 122. QVBase_FillApi leaves both
  // alone, and an object pointer serves because it has the width of the function pointers around
  // it.
  void* empty120;                                                            // 120
  void* empty121;                                                            // 121
  struct QVDir* (*dirOpen)(const char*);                                     // 122
  int (*dirClose)(struct QVDir*);                                            // 123
  // The caller provides the entry and a pointer to receive the result, the parameter shape of
  // readdir_r.
  int (*dirRead)(struct QVDir*, struct QVDirEntry*, struct QVDirEntry**);    // 124
  const char* (*baseGetVersion)(void);                                       // 125
  const char* (*baseGetVersionText)(void);                                   // 126
  void (*logDebugInitialize)(void);                                          // 127
  FILE* (*logGetDebugStream)(void);                                          // 128
  struct QVLogContext* (*logOpen)(const char* dir, const char* name, int level);            // 129
  // Takes the address of the variable holding the context, whereas logClose takes the context
  // itself; passing one for the other is a type error in C++.
  int (*logWrite)(struct QVLogContext** cell, int level, const char* format, ...);          // 130
  int (*logVWrite)(struct QVLogContext** cell, int level, const char* format, va_list);     // 131
  int (*logClose)(struct QVLogContext*);                                     // 132
  // The global trio takes no context argument, so its calls have to share state kept elsewhere.
  int (*logOpenGlobal)(const char* dir, const char* name, int level);        // 133
  void (*logWriteGlobal)(int level, const char* format, ...);                // 134
  void (*logCloseGlobal)(void);                                              // 135
  // The output comes first and its size is passed in. The reverse conversion below has a pointer
  // for the count in place of a size.
  int (*strBinToHex)(char* text, size_t size, const uint8_t* bytes, size_t n);  // 136
  int (*strHexToBin)(uint8_t* bytes, size_t* count, const char* text);          // 137
  int (*fileReadAll)(uint8_t** data, size_t* length, const char* path);         // 138
  int (*fileWriteAll)(const char* path, const uint8_t* data, size_t n);         // 139
  void* (*memMalloc2)(size_t);                                               // 140
  void* (*memCalloc2)(size_t, size_t);                                       // 141
  void* (*memRealloc2)(void*, size_t);                                       // 142
  void (*memCleanse)(void*, size_t);                                         // 143
  void (*memFree)(void*);                                                    // 144
  // The argument is a byte count: n zeroed bytes, or an empty value for 0. Null comes back for a
  // negative count or when memory runs out.
  struct QVBinary* (*binaryNew)(int32_t);                                    // 145
  // Fails with -1 for a bad argument and -2 for exhausted memory, unlike the later binary
  // functions, which return QV_BIN codes.
  int (*binaryInit)(struct QVBinary*, int32_t);                              // 146
  // Releases the bytes and leaves the struct itself usable; binaryFree also releases the struct,
  // so it suits only structs from the heap, such as those of binaryNew and binaryDup.
  int (*binaryClear)(struct QVBinary*);                                      // 147
  int (*binarySecureClear)(struct QVBinary*);                                // 148
  void (*binaryFree)(struct QVBinary*);                                      // 149
  struct QVBinary* (*binaryDup)(const struct QVBinary*);                     // 150
  int (*binaryCopy)(struct QVBinary*, const struct QVBinary*);               // 151
  int (*binarySet)(struct QVBinary*, const uint8_t*, int32_t);               // 152
  int (*binarySetString)(struct QVBinary*, const char*);                     // 153
  // The text is a malloc block with a terminating zero added. Bytes that are themselves zero are
  // copied too, so strlen may report less than the value's length.
  int (*binaryToString)(char**, const struct QVBinary*);                     // 154
  int (*binaryAppend)(struct QVBinary*, const uint8_t*, int32_t);            // 155
  int (*binaryAppendString)(struct QVBinary*, const char*);                  // 156
  // Returns 0 for equal and 1 for anything else, null arguments included. It gives no order, so it
  // cannot serve as a sort comparison.
  int (*binaryCompare)(const struct QVBinary*, const struct QVBinary*);      // 157
  // Destination first, and it must be a different object from the source.
  int (*binaryReverse)(struct QVBinary*, const struct QVBinary*);            // 158
  struct QVBinaryList* (*binaryListNew)(void);                               // 159
  int (*binaryListClear)(struct QVBinaryList*);                              // 160
  void (*binaryListFree)(struct QVBinaryList*);                              // 161
  int (*binaryListCopy)(struct QVBinaryList*, const struct QVBinaryList*);   // 162
  // Stores a copy of the bytes, so the caller keeps ownership of its own value.
  int (*binaryListAdd)(struct QVBinaryList*, const struct QVBinary*);        // 163
  struct QVPairList* (*pairListNew)(void);                                   // 164
  int (*pairListClear)(struct QVPairList*);                                  // 165
  void (*pairListFree)(struct QVPairList*);                                  // 166
  // The result points at the bytes inside the list. It must not be cleared or freed, and it is
  // valid only until the list is cleared. Returns 0 when found and -1 otherwise.
  int (*pairListFind)(struct QVBinary*, const struct QVPairList*, const struct QVBinary*);  // 167
  int (*pairListFindString)(struct QVBinary*, const struct QVPairList*, const char*);       // 168
  int (*pairListAdd)(struct QVPairList*, const struct QVBinary*, const struct QVBinary*);   // 169
  const char* (*baseGetVersion2)(void);                                      // 170
  const char* (*utilGetVersionText)(void);                                   // 171
  int (*charsetConvert)(const char* from, const char* to, const char* text, char** out);  // 172
  QVUrlFn urlEncode, urlDecode, urlEncodeComponent, urlDecodeComponent;     // 173-176
  // Input first and output second, the reverse of binaryToString in slot 154.
  int (*utilBinaryToString)(const struct QVBinary*, char**);                 // 177
  int (*utilStringToBinary)(const char*, struct QVBinary*);                  // 178
  int (*base64Encode)(char** out, int32_t* outLength, const uint8_t* data, int32_t n);     // 179
  int (*base64Decode)(uint8_t** out, int32_t* outLength, const char* text, int32_t n);     // 180
  // Takes the buffer of either conversion above; null is accepted and 0 is returned in each case.
  int (*base64Free)(void*);                                                  // 181
} QVBaseApi;

// Numbers for the slots that are addressed by position. They are written out rather than derived,
// so the assertions below can compare them with the real layout. QV_BASE_SLOT_COUNT is the last
// slot plus one: 181 + 1 = 182.
enum QVBaseApiSlot {
  QV_BASE_SLOT_MEM_SET = 9,
  QV_BASE_SLOT_LOG_OPEN = 129,
  QV_BASE_SLOT_LOG_VWRITE = 131,
  QV_BASE_SLOT_BIN_TO_HEX = 136,
  QV_BASE_SLOT_HEX_TO_BIN = 137,
  QV_BASE_SLOT_BINARY_SECURE_CLEAR = 148,
  QV_BASE_SLOT_COUNT = 182,
};

// Turns a byte offset into a slot number, which works because every field before it is one pointer
// wide: with 8-byte pointers, offset 72 gives 72 / 8 = 9 for memSet.
#define QV_SLOT_OF(type, field) (offsetof(type, field) / sizeof(void*))

// Fills every base slot that this build has a body for.
void QVBase_FillApi(QVBaseApi* api);

#ifdef __cplusplus
}  // extern "C"

// Catches a field added or dropped without a matching change of the count, and any padding or
// field of another width. The checks are visible to C++ only.
static_assert(sizeof(QVBaseApi) == QV_BASE_SLOT_COUNT * sizeof(void*), "QVBaseApi has 182 slots");
// The single positions catch what the size cannot: a field inserted in one place and dropped in
// another leaves the total at 182 but shifts whatever lies between.
static_assert(QV_SLOT_OF(QVBaseApi, memSet) == QV_BASE_SLOT_MEM_SET);
static_assert(QV_SLOT_OF(QVBaseApi, noOp38) == 38);
static_assert(QV_SLOT_OF(QVBaseApi, noOp98) == 98);
// Fixes the start of the two unfilled slots, after which the directory fields begin.
static_assert(QV_SLOT_OF(QVBaseApi, empty120) == 120);
static_assert(QV_SLOT_OF(QVBaseApi, logOpen) == QV_BASE_SLOT_LOG_OPEN);
static_assert(QV_SLOT_OF(QVBaseApi, logVWrite) == QV_BASE_SLOT_LOG_VWRITE);
static_assert(QV_SLOT_OF(QVBaseApi, strBinToHex) == QV_BASE_SLOT_BIN_TO_HEX);
static_assert(QV_SLOT_OF(QVBaseApi, strHexToBin) == QV_BASE_SLOT_HEX_TO_BIN);
static_assert(QV_SLOT_OF(QVBaseApi, binarySecureClear) == QV_BASE_SLOT_BINARY_SECURE_CLEAR);
static_assert(QV_SLOT_OF(QVBaseApi, charsetConvert) == 172);
// Ties the final field to the last slot, so an addition at the end has to move this check or add
// another.
static_assert(QV_SLOT_OF(QVBaseApi, base64Free) == 181);
#endif
