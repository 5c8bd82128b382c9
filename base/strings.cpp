/*
 * Gives C callers the C library's character and string calls, along with some helpers of its own.
 * Case mapping and two of the trims write into thread-local buffers, one per function, so a result
 * can be passed on to a different helper but is overwritten by the next call of the same one. The
 * hex functions work in buffers whose size the caller states. QVStr_Dup alone returns memory that
 * the caller must free.
 */
#include "base/strings.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "base/status.h"

namespace {

// One buffer per helper and per thread: the results stay valid until the
// same helper runs again on the same thread.
struct StringBuffer {
  char text[QV_STR_BUFFER_CHARS + 1];
};
thread_local StringBuffer t_lower, t_upper, t_rtrim, t_trim;

// Text beyond 4096 characters is cut off here, whereas trimmed refuses it with null.
char* mapCase(const char* s, StringBuffer& buffer, int (*map)(int)) {
  if (s == nullptr) return nullptr;
  size_t i = 0;
  // The cast keeps bytes from 0x80 up from reaching map as negative numbers, which tolower and
  // toupper do not accept.
  for (; i < QV_STR_BUFFER_CHARS && s[i] != '\0'; ++i) buffer.text[i] = char(map(static_cast<unsigned char>(s[i])));
  buffer.text[i] = '\0';
  return buffer.text;
}

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

char* trimmed(const char* s, StringBuffer& buffer, bool leading) {
  if (s == nullptr) return nullptr;
  size_t length = std::strlen(s);
  // Tested before trimming, so a text that is too long only because of its blanks is refused too.
  if (length > QV_STR_BUFFER_CHARS) return nullptr;
  size_t begin = 0;
  if (leading) {
    while (begin < length && isBlank(s[begin])) ++begin;
  }
  // The end never moves below begin, so a text of blanks alone gives an empty string.
  size_t end = length;
  while (end > begin && isBlank(s[end - 1])) --end;
  std::memcpy(buffer.text, s + begin, end - begin);
  buffer.text[end - begin] = '\0';
  return buffer.text;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

extern "C" {

// As in the C library, c must be an unsigned char value or EOF for these calls.
int QVCtype_IsAlnum(int c) { return std::isalnum(c); }
int QVCtype_IsAlpha(int c) { return std::isalpha(c); }
// The cast turns negative values into large ones, so they give 0.
int QVCtype_IsAscii(int c) { return static_cast<unsigned>(c) < 128 ? 1 : 0; }
int QVCtype_IsCntrl(int c) { return std::iscntrl(c); }
int QVCtype_IsDigit(int c) { return std::isdigit(c); }
int QVCtype_IsGraph(int c) { return std::isgraph(c); }
int QVCtype_IsLower(int c) { return std::islower(c); }
int QVCtype_IsPrint(int c) { return std::isprint(c); }
int QVCtype_IsPunct(int c) { return std::ispunct(c); }
int QVCtype_IsSpace(int c) { return std::isspace(c); }
int QVCtype_IsUpper(int c) { return std::isupper(c); }
int QVCtype_IsXdigit(int c) { return std::isxdigit(c); }
int QVCtype_ToLower(int c) { return std::tolower(c); }
int QVCtype_ToUpper(int c) { return std::toupper(c); }

char* QVStr_Chr(const char* s, int c) { return const_cast<char*>(std::strchr(s, c)); }
int QVStr_Coll(const char* a, const char* b) { return std::strcoll(a, b); }
size_t QVStr_Cspn(const char* s, const char* reject) { return std::strcspn(s, reject); }
char* QVStr_Dup(const char* s) { return s == nullptr ? nullptr : strdup(s); }
size_t QVStr_Len(const char* s) { return std::strlen(s); }
// n limits what is taken from `from`, not the size of `to`, which needs room for its own text, n
// more characters and a terminator.
char* QVStr_Ncat(char* to, const char* from, size_t n) { return std::strncat(to, from, n); }
int QVStr_Ncmp(const char* a, const char* b, size_t n) { return std::strncmp(a, b, n); }
int QVStr_Cmp(const char* a, const char* b) {
  int r = std::strcmp(a, b);
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}
// Writes no terminator when `from` has n or more characters.
char* QVStr_Ncpy(char* to, const char* from, size_t n) { return std::strncpy(to, from, n); }
int QVStr_Nicmp(const char* a, const char* b, size_t n) { return strncasecmp(a, b, n); }
char* QVStr_Pbrk(const char* s, const char* accept) { return const_cast<char*>(std::strpbrk(s, accept)); }
char* QVStr_Rchr(const char* s, int c) { return const_cast<char*>(std::strrchr(s, c)); }
size_t QVStr_Spn(const char* s, const char* accept) { return std::strspn(s, accept); }
char* QVStr_Str(const char* s, const char* needle) { return const_cast<char*>(std::strstr(s, needle)); }
// Without a context the position lives in strtok's single hidden state, so two scans cannot be
// interleaved.
char* QVStr_Tok(char* s, const char* delimiters, char** context) {
  return context == nullptr ? std::strtok(s, delimiters) : strtok_r(s, delimiters, context);
}
size_t QVStr_Xfrm(char* to, const char* from, size_t n) { return std::strxfrm(to, from, n); }
char* QVStr_Error(int code) { return std::strerror(code); }

char* QVStr_ToLower(const char* s) { return mapCase(s, t_lower, ::tolower); }
char* QVStr_ToUpper(const char* s) { return mapCase(s, t_upper, ::toupper); }

// Needs no buffer, because skipping leading blanks leaves the rest of s and its terminator in
// place.
char* QVStr_LTrim(const char* s) {
  if (s == nullptr) return nullptr;
  while (*s != '\0' && isBlank(*s)) ++s;
  return const_cast<char*>(s);
}

char* QVStr_RTrim(const char* s) { return trimmed(s, t_rtrim, false); }
char* QVStr_Trim(const char* s) { return trimmed(s, t_trim, true); }

int QVStr_Sprintf(char* buffer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = std::vsprintf(buffer, format, args);
  va_end(args);
  return n;
}

int QVStr_Vsprintf(char* buffer, const char* format, va_list args) { return std::vsprintf(buffer, format, args); }

int QVStr_Snprintf(char* buffer, size_t size, const char* format, ...) {
  if (buffer == nullptr || size == 0) return int(size) + 1;
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, size, format, args);
  va_end(args);
  // vsnprintf returns the length it needed, without the terminator: with size 8, seven characters
  // fit and return 7, while eight are cut to seven and return 9.
  if (n < 0 || size_t(n) >= size) {
    buffer[size - 1] = '\0';
    return int(size) + 1;
  }
  return n;
}

int QVStr_BinToHex(char* text, size_t size, const uint8_t* bytes, size_t n) {
  if (text == nullptr || (bytes == nullptr && n != 0)) return -1;
  // Done before the size test so that a refusal still leaves a terminated text.
  if (size > 0) text[0] = '\0';
  // Bounding n first keeps 2 * n + 1 from wrapping; 3 bytes need a size of 7.
  if (n > (SIZE_MAX - 1) / 2 || size < 2 * n + 1) return -1;
  static const char digits[] = "0123456789ABCDEF";
  for (size_t i = 0; i < n; ++i) {
    text[2 * i] = digits[bytes[i] >> 4];
    text[2 * i + 1] = digits[bytes[i] & 0x0f];
  }
  text[2 * n] = '\0';
  return 0;
}

int QVStr_HexToBin(uint8_t* bytes, size_t* count, const char* text) {
  if (count == nullptr) return QV_BASE_NULL_ENTRY;
  // The room is saved before *count is cleared, so each later failure reports 0 even if some pairs
  // were already stored.
  const size_t room = *count;
  *count = 0;
  if (bytes == nullptr || text == nullptr) return QV_BASE_NULL_ENTRY;
  size_t written = 0;
  for (const char* p = text; *p != '\0';) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    int high = hexValue(p[0]);
    // p[1] is read only after a valid p[0], so the scan cannot pass the terminator. In "4A 0b" the
    // blank is skipped, but "4 A" fails because a blank follows the first digit.
    int low = high < 0 ? -1 : hexValue(p[1]);
    if (low < 0) return QV_BASE_BAD_INPUT;  // not a digit, or an odd count
    // Tested only once another full pair is found, so text that exactly fills the room succeeds,
    // even with trailing blanks.
    if (written == room) return -1;
    bytes[written++] = uint8_t(high << 4 | low);
    p += 2;
  }
  *count = written;
  return 0;
}

}  // extern "C"
