// TOOL_GetCertKind: the kind byte of a certificate, decided on its DER bytes
// (key usage first, then the certificate policy of the Korean PKI arcs).
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "tokenctl/storage_layout.h"

namespace tokenctl {
namespace {

// A critical key-usage extension whose only bit is keyEncipherment.
constexpr uint8_t kKeyEnciphermentOnly[16] = {0x30, 0x0E, 0x06, 0x03, 0x55, 0x1D, 0x0F, 0x01,
                                              0x01, 0xFF, 0x04, 0x04, 0x03, 0x02, 0x05, 0x20};
// Object identifier headers: 1.2.410.200012 (9 content bytes), 1.2.410.200004
// (10 content bytes) and 1.2.410.200005 (9 content bytes).
constexpr uint8_t kArc200012[8] = {0x06, 0x09, 0x2A, 0x83, 0x1A, 0x8C, 0x9A, 0x4C};
constexpr uint8_t kArc200004[8] = {0x06, 0x0A, 0x2A, 0x83, 0x1A, 0x8C, 0x9A, 0x44};
constexpr uint8_t kArc200005[8] = {0x06, 0x09, 0x2A, 0x83, 0x1A, 0x8C, 0x9A, 0x45};

struct Der {
  const uint8_t* data;
  size_t length;
  // The byte at `offset`, or -1 past the end.
  int at(size_t offset) const { return offset < length ? data[offset] : -1; }
  bool matches(size_t offset, const uint8_t* pattern, size_t patternLength) const {
    return offset + patternLength <= length && std::memcmp(data + offset, pattern, patternLength) == 0;
  }
  // First offset where `header` is followed by one of `next`; -1 when none.
  long find(const uint8_t (&header)[8], std::initializer_list<int> next) const {
    for (size_t offset = 0; offset + 8 < length; ++offset) {
      if (!matches(offset, header, 8)) continue;
      if (std::find(next.begin(), next.end(), at(offset + 8)) != next.end()) return static_cast<long>(offset);
    }
    return -1;
  }
};

bool oneOf(int a, int b, int c, std::initializer_list<std::array<int, 3>> table) {
  for (const auto& row : table) {
    if (row[0] == a && row[1] == b && row[2] == c) return true;
  }
  return false;
}

uint8_t kindUnder200012(const Der& der, size_t offset) {
  const int a = der.at(offset + 8), b = der.at(offset + 9), c = der.at(offset + 10);
  if (oneOf(a, b, c, {{1, 1, 1}, {1, 1, 3}})) return kKindPolicy1;
  if (oneOf(a, b, c, {{1, 1, 101}, {1, 1, 105}})) return kKindPolicy2;
  return kKindOther;
}

uint8_t kindUnder200004(const Der& der, size_t offset) {
  const int first = der.at(offset + 8);
  const int a = der.at(offset + 9), b = der.at(offset + 10), c = der.at(offset + 11);
  if (first == 0x0A) return (a == 1 && b == 1 && c == 1) ? kKindPolicy2 : kKindOther;
  const int e = der.at(offset + 12);  // the byte after the identifier
  if (oneOf(a, b, c, {{1, 1, 5}, {1, 1, 7}, {2, 1, 1}, {2, 1, 2}, {4, 1, 1}, {4, 1, 2}, {5, 1, 1}, {5, 1, 2}}))
    return kKindPolicy1;
  if (oneOf(a, b, c,
            {{1, 1, 9}, {1, 1, 10}, {1, 1, 12}, {3, 1, 1}, {3, 1, 2}, {3, 1, 9}, {4, 1, 101}, {4, 1, 103}, {4, 2, 80}}))
    return kKindPolicy2;
  if (oneOf(a, b, c, {{2, 1, 7}}) && (e == 1 || e == 3)) return kKindPolicy2;
  if (oneOf(a, b, c, {{5, 1, 3}}) && e == 1) return kKindPolicy2;
  if (oneOf(a, b, c, {{5, 1, 4}}) && (e == 1 || e == 2)) return kKindPolicy2;
  return kKindOther;
}

uint8_t kindUnder200005(const Der& der, size_t offset) {
  const int a = der.at(offset + 9), b = der.at(offset + 10), c = der.at(offset + 11);
  if (a != 1) return kKindOther;
  if (b == 1 || b == 5) return kKindPolicy1;
  if (b == 2 || b == 4) return kKindPolicy2;
  if (b == 6 && (c == 2 || c == 8)) return kKindPolicy2;
  return kKindOther;
}

}  // namespace

uint8_t TOOL_GetCertKind(const uint8_t* certificate, size_t length) {
  if (certificate == nullptr) return kKindOther;
  const Der der{certificate, length};
  // Offsets 0 .. length - 17: the extension is never the certificate's last byte.
  for (size_t offset = 0; offset + sizeof kKeyEnciphermentOnly < length; ++offset) {
    if (der.matches(offset, kKeyEnciphermentOnly, sizeof kKeyEnciphermentOnly)) return kKindKeyEncipherment;
  }
  if (long at = der.find(kArc200012, {0x01}); at >= 0) return kindUnder200012(der, static_cast<size_t>(at));
  if (long at = der.find(kArc200004, {0x05, 0x0A}); at >= 0) return kindUnder200004(der, static_cast<size_t>(at));
  if (long at = der.find(kArc200005, {0x01}); at >= 0) return kindUnder200005(der, static_cast<size_t>(at));
  return kKindOther;
}

}  // namespace tokenctl
