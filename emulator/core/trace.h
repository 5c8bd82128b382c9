// The emulator's trace: one line per report and APDU, kept in a ring buffer
// for the control command's dump and optionally appended to a file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace emu {

class Trace {
 public:
  static constexpr size_t kAllBytes = static_cast<size_t>(-1);

  explicit Trace(size_t capacity = 4000) : capacity_(capacity) {}
  ~Trace();
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;
  // Appends to `path` from now on, created private to the user (0600).
  void setFile(const std::string& path);
  void line(const std::string& text);
  // "dev0 h3 > 02 03 11" (trailing zero bytes are left out). Bytes from
  // `clearBytes` on carry a secret and are shown as their count only.
  void report(int slot, uint64_t handle, bool toDevice, const uint8_t* data, size_t length,
              size_t clearBytes = kAllBytes);
  std::string dump() const;
  void clear() { lines_.clear(); }

 private:
  size_t capacity_;
  std::deque<std::string> lines_;
  int fd_ = -1;
};

std::string hexBytes(const uint8_t* data, size_t length);

}  // namespace emu
