#include "emulator/wire/wire.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace emu::wire {

std::vector<uint8_t> encode(uint8_t kind, const void* payload, size_t length) {
  std::vector<uint8_t> out(5 + length);
  const uint32_t n = static_cast<uint32_t>(length + 1);
  out[0] = n & 0xFF;
  out[1] = (n >> 8) & 0xFF;
  out[2] = (n >> 16) & 0xFF;
  out[3] = (n >> 24) & 0xFF;
  out[4] = kind;
  if (length) std::memcpy(out.data() + 5, payload, length);
  return out;
}

void Decoder::feed(const uint8_t* data, size_t length) {
  if (start_ > 0 && start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
  buffer_.insert(buffer_.end(), data, data + length);
}

bool Decoder::next(Frame& frame) {
  const size_t avail = buffer_.size() - start_;
  if (broken_ || avail < 4) return false;
  const uint8_t* p = buffer_.data() + start_;
  const uint32_t n = p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
  if (n == 0 || n > kMaxFrame) {
    broken_ = true;
    return false;
  }
  if (avail < 4 + size_t(n)) return false;
  frame.kind = p[4];
  frame.payload.assign(p + 5, p + 4 + n);
  start_ += 4 + n;
  if (start_ > 65536 && start_ * 2 > buffer_.size()) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
  return true;
}

std::string defaultSocketPath() {
  const char* env = getenv("LUMORA_EMU_SOCKET");
  if (env && *env) return env;
  return "/tmp/lumora-emu-" + std::to_string(getuid()) + ".sock";
}

int connectTo(const std::string& path, std::string* error) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof(addr.sun_path)) {
    if (error) *error = "socket path too long: " + path;
    return -1;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    if (error) *error = std::string("socket: ") + strerror(errno);
    return -1;
  }
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    if (error) *error = "cannot connect to the token emulator at " + path + ": " + strerror(errno);
    close(fd);
    return -1;
  }
  return fd;
}

bool sendAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

static bool readExactly(int fd, uint8_t* out, size_t length) {
  size_t done = 0;
  while (done < length) {
    const ssize_t n = read(fd, out + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool receiveFrame(int fd, Frame& frame, int timeoutMs) {
  if (timeoutMs >= 0) {
    pollfd p{fd, POLLIN, 0};
    int r;
    do {
      r = poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    if (r <= 0) return false;
  }
  uint8_t head[5];
  if (!readExactly(fd, head, 5)) return false;
  const uint32_t n = head[0] | (head[1] << 8) | (head[2] << 16) | (uint32_t(head[3]) << 24);
  if (n == 0 || n > kMaxFrame) return false;
  frame.kind = head[4];
  frame.payload.resize(n - 1);
  return n == 1 || readExactly(fd, frame.payload.data(), n - 1);
}

}  // namespace emu::wire
