/*
 * Turns text into percent-encoded form and back, into a new heap string that the caller owns. The
 * four exported calls differ only in what they pass to the shared encode and decode: the set of
 * punctuation kept, or whether a plus sign is a blank. Both clear *out first, so a failed call
 * leaves no stale pointer there.
 */
#include "base/url.h"

#include <cstdint>
#include <cstring>

#include "base/internal/heap_text.h"
#include "base/status.h"

namespace {

// Compares ranges directly because isalnum depends on the locale and could let bytes above 127
// through unescaped.
bool isAsciiAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

int hexDigit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int encode(const char* text, char** out, const char* kept) {
  if (out != nullptr) *out = nullptr;
  if (text == nullptr || out == nullptr) return QV_TEXT_NULL_ARGUMENT;
  const size_t length = std::strlen(text);
  qvbase::HeapText result;
  // A byte grows to three at worst. The length test comes first so that 3 * length cannot wrap
  // round to a small reservation.
  if (length > SIZE_MAX / 3 - 1 || !result.reserve(3 * length)) return QV_TEXT_NO_MEMORY;
  static const char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // strchr would also match the terminator of kept, but c is never 0 here because length comes
    // from strlen.
    if (isAsciiAlnum(c) || std::strchr(kept, c) != nullptr) {
      result.push(c);
    } else {
      // The high half comes first: byte 0xE2 becomes "%e2".
      const uint8_t escaped[3] = {'%', uint8_t(kHex[c >> 4]), uint8_t(kHex[c & 15])};
      result.append(escaped, 3);
    }
  }
  *out = result.release();
  return *out != nullptr ? 0 : QV_TEXT_NO_MEMORY;
}

int decode(const char* text, char** out, bool plusIsBlank) {
  if (out != nullptr) *out = nullptr;
  if (text == nullptr || out == nullptr) return QV_TEXT_NULL_ARGUMENT;
  const size_t length = std::strlen(text);
  qvbase::HeapText result;
  // Decoding never lengthens the text, so its own length is enough.
  if (!result.reserve(length)) return QV_TEXT_NO_MEMORY;
  for (size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The second digit is looked at only when the first is one, so a "%"
    // at the end never reads past the terminator.
    const int high = c == '%' ? hexDigit(static_cast<unsigned char>(text[i + 1])) : -1;
    const int low = high >= 0 ? hexDigit(static_cast<unsigned char>(text[i + 2])) : -1;
    // For "%41" high is 4 and low is 1, which gives 0x41, "A". Both digits being 0 would put a
    // terminator inside the result.
    if (low >= 0 && (high | low) != 0) {
      result.push(uint8_t(high << 4 | low));
      i += 2;
    } else {
      // Only a literal plus turns into a blank; "%2B" went through the branch above and stays a
      // plus.
      result.push(plusIsBlank && c == '+' ? ' ' : c);
    }
  }
  *out = result.release();
  return *out != nullptr ? 0 : QV_TEXT_NO_MEMORY;
}

}  // namespace

extern "C" {

// The percent sign is in neither kept set, so it becomes "%25" and decoding restores it. A blank
// becomes "%20", not a plus.
int QVUrl_Encode(const char* text, char** out) { return encode(text, out, "-./:@\\_"); }
int QVUrl_EncodeComponent(const char* text, char** out) { return encode(text, out, "-._~"); }
int QVUrl_Decode(const char* text, char** out) { return decode(text, out, true); }
int QVUrl_DecodeComponent(const char* text, char** out) { return decode(text, out, false); }

}  // extern "C"
