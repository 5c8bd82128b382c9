/*
 * Stamps each line with the platform tick count, appends it to the trace file if one is open, and
 * keeps it in a bounded queue for dump(). report() only formats and hands its text to line().
 */
#include "emulator/core/trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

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

Trace::~Trace() {
  if (fd_ >= 0) close(fd_);
}

void Trace::setFile(const std::string& path) {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  // An empty path turns file output off.
  if (path.empty()) return;
  fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, S_IRUSR | S_IWUSR);
  // A file left by an earlier run may have been readable by others.
  if (fd_ >= 0) fchmod(fd_, S_IRUSR | S_IWUSR);
}

void Trace::line(const std::string& text) {
  std::string stamped = std::to_string(plat::tickCount()) + " " + text;
  if (fd_ >= 0) {
    const std::string out = stamped + '\n';
    size_t done = 0;
    // write() may take only part of the line, so the rest is sent in further turns; an error gives
    // up on the file, but the line is still kept in memory.
    while (done < out.size()) {
      const ssize_t n = write(fd_, out.data() + done, out.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
  lines_.push_back(std::move(stamped));
  while (lines_.size() > capacity_) lines_.pop_front();
}

void Trace::report(int slot, uint64_t handle, bool toDevice, const uint8_t* data, size_t length,
                   size_t clearBytes) {
  const std::string head = "dev" + std::to_string(slot) + " h" + std::to_string(handle) + (toDevice ? " > " : " < ");
  // With clearBytes 6, a 64-byte report shows 6 bytes and "(58 bytes withheld)". The default
  // kAllBytes is the largest size_t, so it never takes this branch.
  if (clearBytes < length) {
    line(head + hexBytes(data, clearBytes) + " (" + std::to_string(length - clearBytes) + " bytes withheld)");
    return;
  }
  size_t shown = length;
  while (shown > 6 && data[shown - 1] == 0) --shown;
  line(head + hexBytes(data, shown) + (shown < length ? " (" + std::to_string(length) + ")" : ""));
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
