/*
 * Turns readable hex into raw test bytes and back, repeats patterns, and copies inputs into malloc
 * blocks that a HeapCopy frees.
 */
#include "text_support.h"

#include <cstring>
#include <stdexcept>

namespace texttest {

std::string bytes(const std::string& hexText) {
  std::string out, digits;
  for (char c : hexText) {
    if (c != ' ') digits += c;
  }
  // Blanks are gone by now, so "B0 A1" counts as four digits and gives two bytes.
  if (digits.size() % 2 != 0) throw std::invalid_argument("odd hex: " + hexText);
  for (size_t i = 0; i < digits.size(); i += 2) out += char(std::stoi(digits.substr(i, 2), nullptr, 16));
  return out;
}

std::string hex(const std::string& text) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

std::string repeat(const std::string& s, size_t times) {
  std::string out;
  out.reserve(s.size() * times);
  for (size_t i = 0; i < times; ++i) out += s;
  return out;
}

HeapCopy heapCopy(const std::string& text) {
  HeapCopy copy(static_cast<char*>(std::malloc(text.size() + 1)));
  std::memcpy(copy.get(), text.c_str(), text.size() + 1);
  return copy;
}

HeapCopy heapBytes(const std::string& text, size_t n) {
  // malloc(0) may return null, so an empty input still gets one byte. n must not exceed
  // text.size().
  HeapCopy copy(static_cast<char*>(std::malloc(n == 0 ? 1 : n)));
  std::memcpy(copy.get(), text.data(), n);
  return copy;
}

}  // namespace texttest
