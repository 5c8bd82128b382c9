// Characters and C strings: the C library's classifications and string
// calls, and the helpers with behaviour of their own (case mapping and
// trimming into a per-thread buffer, always-terminated formatting, hex).
#pragma once
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QV_STR_BUFFER_CHARS 4096

int QVCtype_IsAlnum(int c);
int QVCtype_IsAlpha(int c);
int QVCtype_IsAscii(int c);
int QVCtype_IsCntrl(int c);
int QVCtype_IsDigit(int c);
int QVCtype_IsGraph(int c);
int QVCtype_IsLower(int c);
int QVCtype_IsPrint(int c);
int QVCtype_IsPunct(int c);
int QVCtype_IsSpace(int c);
int QVCtype_IsUpper(int c);
int QVCtype_IsXdigit(int c);
int QVCtype_ToLower(int c);
int QVCtype_ToUpper(int c);

char* QVStr_Chr(const char* s, int c);
int QVStr_Coll(const char* a, const char* b);
size_t QVStr_Cspn(const char* s, const char* reject);
char* QVStr_Dup(const char* s);
size_t QVStr_Len(const char* s);
char* QVStr_Ncat(char* to, const char* from, size_t n);
int QVStr_Ncmp(const char* a, const char* b, size_t n);
int QVStr_Cmp(const char* a, const char* b);  // -1, 0 or 1
char* QVStr_Ncpy(char* to, const char* from, size_t n);
int QVStr_Nicmp(const char* a, const char* b, size_t n);
char* QVStr_Pbrk(const char* s, const char* accept);
char* QVStr_Rchr(const char* s, int c);
size_t QVStr_Spn(const char* s, const char* accept);
char* QVStr_Str(const char* s, const char* needle);
// strtok when context is null, strtok_r with it otherwise.
char* QVStr_Tok(char* s, const char* delimiters, char** context);
size_t QVStr_Xfrm(char* to, const char* from, size_t n);
char* QVStr_Error(int code);

// Results in the calling thread's own buffer for that function, valid until
// its next call on the same thread; null for null input.
char* QVStr_ToLower(const char* s);
char* QVStr_ToUpper(const char* s);
char* QVStr_LTrim(const char* s);  // points into s
char* QVStr_RTrim(const char* s);  // null when s is longer than 4096
char* QVStr_Trim(const char* s);   // null when s is longer than 4096

int QVStr_Sprintf(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
int QVStr_Vsprintf(char* buffer, const char* format, va_list args);
// Always terminated; when the text did not fit, returns size + 1.
int QVStr_Snprintf(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Upper-case hex, terminated; -1 (and an empty text) when size < 2n + 1.
int QVStr_BinToHex(char* text, size_t size, const uint8_t* bytes, size_t n);
// Hex text to bytes; blanks between byte pairs are skipped. *count holds
// the room of `bytes` on entry and the number written on return.
// 0; 1001 null argument; -1 not enough room; 1003 a character that is not
// a hex digit, or an odd number of digits (then *count is 0).
int QVStr_HexToBin(uint8_t* bytes, size_t* count, const char* text);

#ifdef __cplusplus
}
#endif
