/*
 * Converts bytes to padded base64 text and back, using one alphabet string and a reverse table
 * computed from it at compile time. Both directions check their arguments, work out the exact
 * result size, reserve it once and push into a HeapText, whose buffer passes to the caller at the
 * end. The caller gives that buffer back through QVBase64_Free.
 */
#include "base/base64.h"

#include <malloc.h>

#include <array>
#include <cstdlib>

#include "base/internal/heap_text.h"
#include "base/status.h"
#include "platform/secure.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int8_t kNotInAlphabet = -1;

// The value of every byte, indexed unsigned: bytes from 0x80 on are no
// character of the alphabet rather than an index before the table.
constexpr std::array<int8_t, 256> kValues = [] {
  std::array<int8_t, 256> values{};
  // Zero is the value of 'A', so bytes outside the alphabet need a marker of their own.
  values.fill(kNotInAlphabet);
  for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = int8_t(i);
  return values;
}();

}  // namespace

extern "C" {

int QVBase64_Encode(char** out, int32_t* outLength, const uint8_t* data, int32_t n) {
  if (out != nullptr) *out = nullptr;
  if (out == nullptr || outLength == nullptr || n < 0 || (data == nullptr && n != 0)) return QV_TEXT_NULL_ARGUMENT;
  // Rounds up to whole groups: n = 4 gives 6 / 3 * 4 = 8 characters.
  const size_t length = (size_t(n) + 2) / 3 * 4;
  qvbase::HeapText text;
  if (length > INT32_MAX || !text.reserve(length)) return QV_TEXT_NO_MEMORY;
  for (int32_t i = 0; i < n; i += 3) {
    const int32_t left = n - i;
    // Missing bytes count as zero: the single byte 0x4D gives 0x4D0000, digits 19 and 16, hence
    // "TQ==".
    const uint32_t group = uint32_t(data[i]) << 16 | (left > 1 ? uint32_t(data[i + 1]) << 8 : 0) |
                           (left > 2 ? uint32_t(data[i + 2]) : 0);
    text.push(kAlphabet[group >> 18]);
    text.push(kAlphabet[group >> 12 & 63]);
    text.push(left > 1 ? kAlphabet[group >> 6 & 63] : '=');
    text.push(left > 2 ? kAlphabet[group & 63] : '=');
  }
  *out = text.release();
  if (*out == nullptr) return QV_TEXT_NO_MEMORY;
  *outLength = int32_t(length);
  return 0;
}

int QVBase64_Decode(uint8_t** out, int32_t* outLength, const char* text, int32_t n) {
  if (out != nullptr) *out = nullptr;
  if (out == nullptr || outLength == nullptr || n < 0 || (text == nullptr && n != 0)) return QV_TEXT_NULL_ARGUMENT;
  const auto* chars = reinterpret_cast<const unsigned char*>(text);
  int32_t digits = 0;
  while (digits < n && chars[digits] != '=') {
    // Rejecting here keeps the marker -1 out of the bits assembled below.
    if (kValues[chars[digits]] == kNotInAlphabet) return QV_TEXT_BAD_INPUT;
    ++digits;
  }
  const int32_t padding = n - digits;
  for (int32_t i = digits; i < n; ++i) {
    if (chars[i] != '=') return QV_TEXT_BAD_INPUT;
  }
  const int32_t last = digits % 4;
  // One leftover digit holds 6 bits, too few for a byte. "TQ" and "TQ==" pass, while "TQ=" fails
  // because 2 + 1 is not 4.
  if (last == 1 || (padding != 0 && (last == 0 || last + padding != 4))) return QV_TEXT_BAD_INPUT;

  // Six digits give 1 * 3 + 1 = 4 bytes.
  const size_t length = size_t(digits) / 4 * 3 + (last != 0 ? size_t(last) - 1 : 0);
  qvbase::HeapText bytes;
  if (!bytes.reserve(length)) return QV_TEXT_NO_MEMORY;
  for (int32_t i = 0; i < digits; i += 4) {
    const int32_t group = digits - i < 4 ? digits - i : 4;
    uint32_t bits = 0;
    for (int32_t k = 0; k < 4; ++k) bits = bits << 6 | (k < group ? uint32_t(kValues[chars[i + k]]) : 0);
    for (int32_t k = 0; k < group - 1; ++k) bytes.push(uint8_t(bits >> (16 - 8 * k)));
  }
  *out = reinterpret_cast<uint8_t*>(bytes.release());
  if (*out == nullptr) return QV_TEXT_NO_MEMORY;
  *outLength = int32_t(length);
  return 0;
}

int QVBase64_Free(void* buffer) {
  if (buffer == nullptr) return 0;
  // No length is passed in, so the allocator is asked for the block's size; the buffer must
  // therefore come from malloc.
  plat::secureZero(buffer, malloc_usable_size(buffer));
  std::free(buffer);
  return 0;
}

}  // extern "C"
