#include "emulator/core/trace.h"

#include "platform/clock.h"

namespace emu {

std::string hexBytes(const uint8_t* data, size_t length) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(length * 3);
  for (size_t i = 0; i < length; ++i) {
    if (i) out += ' ';
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

void Trace::setFile(const std::string& path) {
  file_.close();
  if (!path.empty()) file_.open(path, std::ios::app);
}

void Trace::line(const std::string& text) {
  std::string stamped = std::to_string(plat::tickCount()) + " " + text;
  if (file_.is_open()) {
    file_ << stamped << '\n';
    file_.flush();
  }
  lines_.push_back(std::move(stamped));
  while (lines_.size() > capacity_) lines_.pop_front();
}

void Trace::report(int slot, uint64_t handle, bool toDevice, const uint8_t* data, size_t length) {
  size_t shown = length;
  while (shown > 6 && data[shown - 1] == 0) --shown;
  line("dev" + std::to_string(slot) + " h" + std::to_string(handle) + (toDevice ? " > " : " < ") +
       hexBytes(data, shown) + (shown < length ? " (" + std::to_string(length) + ")" : ""));
}

std::string Trace::dump() const {
  std::string out;
  for (const auto& l : lines_) {
    out += l;
    out += '\n';
  }
  return out;
}

}  // namespace emu
