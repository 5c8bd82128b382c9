// A scripted CMP peer for the tests: a listener on the loopback (port 0)
// that accepts one connection on a thread of its own and plays a script of
// steps against it: read a frame the client sends, write bytes, close (with
// or without a reset), or stay silent until the client goes away. Every
// wait of the peer is bounded, so a broken client never hangs a test.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cmptest {

using Bytes = std::vector<uint8_t>;

// 4-byte big-endian length (body + 1), the type byte, the body.
Bytes frame(const Bytes& body, uint8_t type);
// A header alone, with a length field of the caller's choosing.
Bytes rawHeader(uint32_t lengthField, uint8_t type);

struct Step {
  enum Kind { Receive, Write, Close, Reset, Silent } kind;
  Bytes bytes;  // Write: what goes out
  // Receive: builds what to write next from the received frame's body (may
  // be empty, then nothing is written).
  std::function<Bytes(const Bytes& body)> answer;
};

Step receive(std::function<Bytes(const Bytes&)> answer = {});
Step write(Bytes bytes);
Step closeConnection();
Step resetConnection();
// Reads nothing and writes nothing until the client closes (bounded).
Step silent();

class Peer {
 public:
  explicit Peer(std::vector<Step> script, int receiveBuffer = 0);
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  int port() const { return port_; }
  // Waits (bounded) until the script has run; false when it did not finish.
  // The peer then keeps the connection until the client closes it.
  bool finish();
  // The bodies of the frames received, and the types they came with.
  std::vector<Bytes> received() const;
  std::vector<uint8_t> receivedTypes() const;
  // Whether a client ever connected.
  bool connected() const { return connected_; }
  // Problems the peer saw (a frame it could not read, a time-out).
  std::string problems() const;

 private:
  void run(std::vector<Step> script);
  bool readExactly(int fd, uint8_t* p, size_t n);
  bool waitFor(int fd, short events);
  bool waitReadable(int fd);

  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> done_{false};  // the script has run
  std::atomic<bool> stop_{false};
  std::atomic<bool> connected_{false};
  mutable std::mutex mutex_;
  std::vector<Bytes> received_;
  std::vector<uint8_t> types_;
  std::string problems_;
};

}  // namespace cmptest
