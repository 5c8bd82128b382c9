// The emulator's trace: one line per report and APDU, kept in a ring buffer
// for the control command's dump and optionally appended to a file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <fstream>
#include <string>

namespace emu {

class Trace {
 public:
  explicit Trace(size_t capacity = 4000) : capacity_(capacity) {}
  void setFile(const std::string& path);
  void line(const std::string& text);
  // "dev0 h3 > 02 03 11" (trailing zero bytes are left out).
  void report(int slot, uint64_t handle, bool toDevice, const uint8_t* data, size_t length);
  std::string dump() const;
  void clear() { lines_.clear(); }

 private:
  size_t capacity_;
  std::deque<std::string> lines_;
  std::ofstream file_;
};

std::string hexBytes(const uint8_t* data, size_t length);

}  // namespace emu
