// The byte stream between the token emulator's daemon and its clients (the
// hidapi stand-in, the control command, the test fixture). One Unix stream
// connection per hidapi handle; each message is a frame:
//   u32 little-endian length of what follows, u8 kind, payload.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace emu::wire {

enum Kind : uint8_t {
  kRequest = 'Q',      // client -> daemon: a JSON request (enumerate, open, control)
  kAnswer = 'A',       // daemon -> client: the JSON answer to a request
  kWrite = 'W',        // client -> daemon: one output report (report id in byte 0)
  kWriteResult = 'w',  // daemon -> client: i32 little-endian, bytes accepted or -1
  kInput = 'R',        // daemon -> client: one input report
  kGone = 'G',         // daemon -> client: the device was unplugged
};

// Frames larger than this are a broken peer, not a message.
constexpr uint32_t kMaxFrame = 16u << 20;

struct Frame {
  uint8_t kind = 0;
  std::vector<uint8_t> payload;
};

std::vector<uint8_t> encode(uint8_t kind, const void* payload, size_t length);
inline std::vector<uint8_t> encode(uint8_t kind, const std::string& text) {
  return encode(kind, text.data(), text.size());
}

// Incremental decoder for a non-blocking reader.
class Decoder {
 public:
  void feed(const uint8_t* data, size_t length);
  // Next complete frame; false when none is complete yet. `broken` is set
  // when the peer sent an impossible length.
  bool next(Frame& frame);
  bool broken() const { return broken_; }

 private:
  std::vector<uint8_t> buffer_;
  size_t start_ = 0;
  bool broken_ = false;
};

// The socket path: $LUMORA_EMU_SOCKET, else /tmp/lumora-emu-<uid>.sock.
std::string defaultSocketPath();

// Blocking helpers for clients. connectTo returns a file descriptor or -1
// with `error` filled.
int connectTo(const std::string& path, std::string* error);
bool sendAll(int fd, const std::vector<uint8_t>& bytes);
// Reads one whole frame; false on end of stream or error. A timeout of -1
// waits without limit; it bounds the wait for the frame's first byte.
bool receiveFrame(int fd, Frame& frame, int timeoutMs = -1);

}  // namespace emu::wire
