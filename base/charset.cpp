#include "base/charset.h"

#include <strings.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "base/charset/tables.h"
#include "base/internal/heap_text.h"
#include "base/status.h"

namespace {

namespace data = qvbase::charset;

constexpr uint32_t kSkipped = 0xFFFFFFFF;  // a decoder read a byte-order mark
constexpr uint32_t kByteOrderMark = 0xFEFF;
constexpr int kNoMemory = QV_TEXT_NO_MEMORY;

constexpr uint32_t kHangulFirst = 0xAC00, kHangulCount = 11172;
constexpr uint32_t kLeadFirst = 0x1100, kLeadLast = 0x1112;
constexpr uint32_t kVowelFirst = 0x1161, kVowelLast = 0x1175;
constexpr uint32_t kTrailBase = 0x11A7, kTrailLast = 0x11C2;
constexpr uint32_t kVowelCount = 21, kTrailCount = 28;

bool isSurrogate(uint32_t point) { return point >= 0xD800 && point <= 0xDFFF; }

// A decoder reads one character at p (left > 0 bytes before the text's
// end): the number of bytes used, or a negative conversion error.
using Decoder = int (*)(const uint8_t* p, size_t left, uint32_t* point);
// An encoder appends one character: 0, a negative conversion error, or
// kNoMemory.
using Encoder = int (*)(uint32_t point, qvbase::HeapText& out);

int decodeEucKr(const uint8_t* p, size_t left, uint32_t* point) {
  if (p[0] < 0x80) {
    *point = p[0];
    return 1;
  }
  if (p[0] < 0xA1 || p[0] > 0xFE) return QV_CHARSET_INVALID;
  if (left < 2) return QV_CHARSET_TRUNCATED;
  if (p[1] < 0xA1 || p[1] > 0xFE) return QV_CHARSET_INVALID;
  uint16_t unicode = data::kKsToUnicode[(p[0] - 0xA1) * 94 + (p[1] - 0xA1)];
  if (unicode == 0xFFFD) return QV_CHARSET_INVALID;
  *point = unicode;
  return 2;
}

// UTF-8 of up to `longest` bytes, in its shortest form; the lead bytes of
// 5- and 6-byte forms give code points above U+10FFFF that no target has.
int decodeUtf8Sequence(const uint8_t* p, size_t left, uint32_t* point, int longest) {
  const uint8_t lead = p[0];
  if (lead < 0x80) {
    *point = lead;
    return 1;
  }
  int length;
  uint32_t value;
  uint8_t lowestSecond = 0x80;  // what excludes the padded forms
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, lowestSecond = lead == 0xE0 ? 0xA0 : 0x80;
  } else if (lead >= 0xF0 && lead <= 0xF7) {
    length = 4, value = lead & 0x07, lowestSecond = lead == 0xF0 ? 0x90 : 0x80;
  } else if (lead >= 0xF8 && lead <= 0xFB) {
    length = 5, value = lead & 0x03, lowestSecond = lead == 0xF8 ? 0x88 : 0x80;
  } else if (lead >= 0xFC && lead <= 0xFD) {
    length = 6, value = lead & 0x01, lowestSecond = lead == 0xFC ? 0x84 : 0x80;
  } else {
    return QV_CHARSET_INVALID;
  }
  if (length > longest) return QV_CHARSET_INVALID;
  for (int i = 1; i < length; ++i) {
    if (size_t(i) >= left) return QV_CHARSET_TRUNCATED;
    const uint8_t next = p[i];
    if (next < (i == 1 ? lowestSecond : 0x80) || next > 0xBF) return QV_CHARSET_INVALID;
    value = value << 6 | (next & 0x3F);
  }
  *point = value;
  return length;
}

int decodeUtf8(const uint8_t* p, size_t left, uint32_t* point) { return decodeUtf8Sequence(p, left, point, 6); }

// One character of the decomposed form as the decomposed reader sees it:
// a code unit of the BMP, neither a surrogate nor U+FFFE or U+FFFF.
int decodeUnit(const uint8_t* p, size_t left, uint32_t* point) {
  int used = decodeUtf8Sequence(p, left, point, 4);
  if (used < 0) return used;
  if (*point > 0xFFFF || isSurrogate(*point) || *point >= 0xFFFE) return QV_CHARSET_INVALID;
  return used;
}

const data::CombiningMark* findMark(uint32_t mark) {
  const data::CombiningMark* end = data::kCombiningMarks + data::kCombiningMarkCount;
  const data::CombiningMark* found = std::lower_bound(
      data::kCombiningMarks, end, mark, [](const data::CombiningMark& m, uint32_t key) { return m.mark < key; });
  return found != end && found->mark == mark ? found : nullptr;
}

// The canonical composition of two characters, when there is one.
bool compose(uint32_t base, uint32_t mark, uint32_t* composed) {
  if (base >= kLeadFirst && base <= kLeadLast && mark >= kVowelFirst && mark <= kVowelLast) {
    *composed = kHangulFirst + ((base - kLeadFirst) * kVowelCount + (mark - kVowelFirst)) * kTrailCount;
    return true;
  }
  if (base >= kHangulFirst && base < kHangulFirst + kHangulCount && (base - kHangulFirst) % kTrailCount == 0 &&
      mark > kTrailBase && mark <= kTrailLast) {
    *composed = base + (mark - kTrailBase);
    return true;
  }
  const data::CombiningMark* entry = mark >= 0x300 ? findMark(mark) : nullptr;
  if (entry == nullptr) return false;
  const data::Composition* first = data::kCompositions + entry->pair;
  const data::Composition* last = first + entry->count;
  const data::Composition* found =
      std::lower_bound(first, last, base, [](const data::Composition& c, uint32_t key) { return c.base < key; });
  if (found == last || found->base != base) return false;
  *composed = found->composed;
  return true;
}

// The decomposed form: a character and every following one that composes
// with what is gathered so far become one code point. A byte-order mark is
// passed over.
int decodeDecomposed(const uint8_t* p, size_t left, uint32_t* point) {
  int used = decodeUnit(p, left, point);
  if (used < 0) return used;
  if (*point == kByteOrderMark) {
    *point = kSkipped;
    return used;
  }
  while (size_t(used) < left) {
    uint32_t next, composed;
    int more = decodeUnit(p + used, left - used, &next);
    // A unit that does not compose (or does not decode) is the next step's.
    if (more < 0 || !compose(*point, next, &composed)) break;
    *point = composed;
    used += more;
  }
  return used;
}

// The KS X 1001 code (row << 8 | column) of a code point, or 0.
uint16_t ksCode(uint32_t point) {
  for (int i = 0; i < data::kUnicodeRangeCount; ++i) {
    const data::UnicodeRange& range = data::kUnicodeRanges[i];
    if (point < range.first || point > range.last) continue;
    const uint32_t offset = point - range.first;
    const data::CodeBlock& block = data::kCodeBlocks[range.block + offset / 16];
    const unsigned bit = offset % 16;
    if ((block.mask >> bit & 1) == 0) return 0;
    return data::kKsCodes[block.position + std::popcount(unsigned(block.mask) & ((1u << bit) - 1))];
  }
  return 0;
}

int encodeEucKr(uint32_t point, qvbase::HeapText& out) {
  if (point < 0x80) return out.push(uint8_t(point)) ? 0 : kNoMemory;
  const uint16_t code = ksCode(point);
  if (code == 0) return QV_CHARSET_INVALID;
  const uint8_t bytes[2] = {uint8_t((code >> 8) + 0x80), uint8_t((code & 0xFF) + 0x80)};
  return out.append(bytes, 2) ? 0 : kNoMemory;
}

// UTF-8 of a code point up to U+FFFF.
bool appendUtf8(uint32_t point, qvbase::HeapText& out) {
  uint8_t bytes[3];
  size_t n;
  if (point < 0x80) {
    bytes[0] = uint8_t(point), n = 1;
  } else if (point < 0x800) {
    bytes[0] = uint8_t(0xC0 | point >> 6), bytes[1] = uint8_t(0x80 | (point & 0x3F)), n = 2;
  } else {
    bytes[0] = uint8_t(0xE0 | point >> 12), bytes[1] = uint8_t(0x80 | (point >> 6 & 0x3F));
    bytes[2] = uint8_t(0x80 | (point & 0x3F)), n = 3;
  }
  return out.append(bytes, n);
}

int encodeUtf8(uint32_t point, qvbase::HeapText& out) {
  if (point > 0xFFFF) return QV_CHARSET_TRUNCATED;
  return appendUtf8(point, out) ? 0 : kNoMemory;
}

const data::Decomposition* findDecomposition(uint32_t point) {
  const uint8_t page = data::kDecompositionPages[point >> 8];
  if (page == 0) return nullptr;
  const uint32_t bits = data::kDecompositionBits[(page - 1) * 8 + ((point & 0xFF) >> 5)];
  if ((bits >> (point & 31) & 1) == 0) return nullptr;
  const data::Decomposition* end = data::kDecompositions + data::kDecompositionCount;
  const data::Decomposition* found = std::lower_bound(
      data::kDecompositions, end, point, [](const data::Decomposition& d, uint32_t key) { return d.point < key; });
  return found != end && found->point == point ? found : nullptr;
}

int appendUnits(const uint32_t* units, size_t n, qvbase::HeapText& out) {
  for (size_t i = 0; i < n; ++i) {
    if (!appendUtf8(units[i], out)) return kNoMemory;
  }
  return 0;
}

// The decomposed form holds units of the BMP only: a character beyond it,
// or one whose decomposition leaves it, has no place there.
int encodeDecomposed(uint32_t point, qvbase::HeapText& out) {
  if (point > 0xFFFF || isSurrogate(point) || point >= 0xFFFE) return QV_CHARSET_INVALID;
  if (point >= kHangulFirst && point < kHangulFirst + kHangulCount) {
    const uint32_t s = point - kHangulFirst;
    const uint32_t units[3] = {kLeadFirst + s / (kVowelCount * kTrailCount),
                               kVowelFirst + s % (kVowelCount * kTrailCount) / kTrailCount, kTrailBase + s % kTrailCount};
    return appendUnits(units, s % kTrailCount != 0 ? 3 : 2, out);
  }
  const data::Decomposition* entry = findDecomposition(point);
  if (entry == nullptr) return appendUnits(&point, 1, out);
  const uint32_t* units = data::kDecompositionUnits + entry->unit;
  for (int i = 0; i < entry->count; ++i) {
    if (units[i] > 0xFFFF) return QV_CHARSET_INVALID;
  }
  return appendUnits(units, entry->count, out);
}

const char* const kNames[] = {"ko_KR.euc-kr", "ko_KR.UTF-8", "ko_KR.UTF-8-MAC"};

int kindOf(const char* name) {
  const size_t length = std::strlen(name);
  for (int kind = QV_CHARSET_EUC_KR; kind <= QV_CHARSET_UTF8_DECOMPOSED; ++kind) {
    if (strncasecmp(name, kNames[kind - 1], length) == 0) return kind;
  }
  return 0;
}

Decoder decoderOf(int kind) {
  return kind == QV_CHARSET_EUC_KR ? decodeEucKr : kind == QV_CHARSET_UTF8 ? decodeUtf8 : decodeDecomposed;
}

Encoder encoderOf(int kind) {
  return kind == QV_CHARSET_EUC_KR ? encodeEucKr : kind == QV_CHARSET_UTF8 ? encodeUtf8 : encodeDecomposed;
}

int convert(int from, int to, const char* text, char** out) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  const size_t length = std::strlen(text);
  const Decoder decode = decoderOf(from);
  const Encoder encode = encoderOf(to);
  qvbase::HeapText result;
  // Room for the common case; the decomposed form grows past it.
  if (length > SIZE_MAX / 2 - 1 || !result.reserve(2 * length)) return kNoMemory;
  for (size_t at = 0; at < length;) {
    uint32_t point;
    const int used = decode(bytes + at, length - at, &point);
    if (used < 0) return used;
    at += size_t(used);
    if (point == kSkipped) continue;
    const int status = encode(point, result);
    if (status != 0) return status;
  }
  *out = result.release();
  return *out != nullptr ? 0 : kNoMemory;
}

}  // namespace

extern "C" {

int QVCharset_ConvertByName(const char* from, const char* to, const char* text, char** out) {
  if (out != nullptr) *out = nullptr;
  if (from == nullptr || to == nullptr || text == nullptr || out == nullptr) return QV_TEXT_NULL_ARGUMENT;
  const int fromKind = kindOf(from);
  const int toKind = kindOf(to);
  if (fromKind == 0 || toKind == 0 || fromKind == toKind) return QV_TEXT_NULL_ARGUMENT;
  return convert(fromKind, toKind, text, out);
}

int QVCharset_Convert(const char* from, const char* to, const char* text, char** out) {
  return QVCharset_ConvertByName(from, to, text, out);
}

}  // extern "C"
