// Helpers of the text conversion tests: hex to bytes and back, inputs on
// the heap at their exact size (so a read past the terminator is caught by
// the sanitizer build), and results taken over from the C calls.
#pragma once
#include <cstdlib>
#include <memory>
#include <string>

namespace texttest {

std::string bytes(const std::string& hex);  // "B0 A1" -> "\xB0\xA1"
std::string hex(const std::string& bytes);  // upper case, no blanks
std::string repeat(const std::string& s, size_t times);

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using HeapCopy = std::unique_ptr<char, FreeDeleter>;
// The text and its terminator in a block of exactly that size.
HeapCopy heapCopy(const std::string& text);
// The first `n` characters in a block of exactly n bytes, unterminated.
HeapCopy heapBytes(const std::string& text, size_t n);

// A heap C string handed out by a call, released with free.
struct Result {
  int status = 0;
  std::string text;
  bool outWasNull = false;  // *out after the call
};

// Runs call(in, &out) with out set to a non-null marker first.
template <typename Call>
Result takeText(Call&& call) {
  static char marker;
  char* out = &marker;
  Result r;
  r.status = call(&out);
  r.outWasNull = out == nullptr;
  if (out != nullptr && out != &marker) {
    r.text = out;
    std::free(out);
  }
  return r;
}

}  // namespace texttest
