/*
 * Plays the server's side of one TCP connection from a list of steps, on a thread of its own. The
 * constructor binds the listener and starts run(), which accepts one client, carries out the steps
 * in order and then drains the connection until the client closes it. Received frames and problems
 * are shared with the test under a mutex, the progress flags as atomics. Destruction sets the stop
 * flag, joins the thread and closes the listener after that.
 */
#include "cmp_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "tests/support/wait_until.h"

namespace cmptest {

namespace {

// Applies to a single wait, not to the script as a whole.
constexpr auto kPeerWait = std::chrono::seconds(30);

}  // namespace

// Waits for the events in short slices so that the destructor's stop ends
// the wait at once; false on a time-out or a stop.
bool Peer::waitFor(int fd, short events) {
  const auto end = std::chrono::steady_clock::now() + kPeerWait;
  while (!stop_ && std::chrono::steady_clock::now() < end) {
    // Slices of 50 ms bound the time until a stop is noticed. A hang-up or error also makes poll
    // return above 0, so true means that the next call will not block, not that there is data.
    pollfd p{fd, events, 0};
    if (::poll(&p, 1, 50) > 0) return true;
  }
  return false;
}

bool Peer::waitReadable(int fd) { return waitFor(fd, POLLIN); }

Bytes rawHeader(uint32_t lengthField, uint8_t type) {
  return {uint8_t(lengthField >> 24), uint8_t(lengthField >> 16), uint8_t(lengthField >> 8), uint8_t(lengthField),
          type};
}

Bytes frame(const Bytes& body, uint8_t type) {
  // The length field counts the type byte: a 2-byte body of type 7 starts with 00 00 00 03 07.
  Bytes out = rawHeader(uint32_t(body.size() + 1), type);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Step receive(std::function<Bytes(const Bytes&)> answer) { return Step{Step::Receive, {}, std::move(answer)}; }
Step write(Bytes bytes) { return Step{Step::Write, std::move(bytes), {}}; }
Step closeConnection() { return Step{Step::Close, {}, {}}; }
Step resetConnection() { return Step{Step::Reset, {}, {}}; }
Step silent() { return Step{Step::Silent, {}, {}}; }

Peer::Peer(std::vector<Step> script, int receiveBuffer) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Set before listen() so that the accepted socket inherits the small buffer.
  if (receiveBuffer > 0) ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t size = sizeof a;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(listener_, 1) == 0 &&
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size) == 0)
    port_ = ntohs(a.sin_port);
  // Started last, so that run() finds the listener and the port already set. If the setup failed,
  // port_ is still 0 and run() reports that there was no connection.
  thread_ = std::thread([this, s = std::move(script)]() mutable { run(std::move(s)); });
}

Peer::~Peer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) ::close(listener_);
}

bool Peer::finish() {
  return lumora::test::waitUntil([this] { return done_.load(); });
}

std::vector<Bytes> Peer::received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

std::vector<uint8_t> Peer::receivedTypes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return types_;
}

std::string Peer::problems() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return problems_;
}

bool Peer::readExactly(int fd, uint8_t* p, size_t n) {
  size_t got = 0;
  while (got < n) {
    // recv may return part of what is asked for, so the wait starts afresh for each piece.
    if (!waitReadable(fd)) return false;
    const ssize_t r = ::recv(fd, p + got, n - got, 0);
    if (r <= 0) return false;
    got += size_t(r);
  }
  return true;
}

void Peer::run(std::vector<Step> script) {
  int fd = -1;
  if (port_ != 0 && waitReadable(listener_)) fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  auto problem = [this](const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    problems_ += what + "\n";
  };
  if (fd < 0) problem("no connection");
  else connected_ = true;
  for (size_t i = 0; fd >= 0 && i < script.size(); ++i) {
    Step& step = script[i];
    if (step.kind == Step::Receive) {
      uint8_t header[5];
      if (!readExactly(fd, header, 5)) {
        problem("no frame header at step " + std::to_string(i));
        break;
      }
      const uint32_t length = (uint32_t(header[0]) << 24) | (uint32_t(header[1]) << 16) | (uint32_t(header[2]) << 8) |
                              uint32_t(header[3]);
      // A length of 0 would make length - 1 wrap around below, and the cap of 1 MiB keeps a broken
      // length from allocating gigabytes.
      if (length == 0 || length > (1u << 20)) {
        problem("bad frame length " + std::to_string(length));
        break;
      }
      Bytes body(length - 1);
      if (!body.empty() && !readExactly(fd, body.data(), body.size())) {
        problem("truncated frame at step " + std::to_string(i));
        break;
      }
      {
        // Recorded before the answer is sent, so a client that has its answer can rely on the
        // frame being in received(). The lock is released before the handler runs.
        std::lock_guard<std::mutex> lock(mutex_);
        received_.push_back(body);
        types_.push_back(header[4]);
      }
      if (step.answer) {
        const Bytes out = step.answer(body);
        if (!out.empty() && ::send(fd, out.data(), out.size(), MSG_NOSIGNAL) != ssize_t(out.size()))
          problem("answer not sent at step " + std::to_string(i));
      }
    } else if (step.kind == Step::Write) {
      if (::send(fd, step.bytes.data(), step.bytes.size(), MSG_NOSIGNAL) != ssize_t(step.bytes.size()))
        problem("write failed at step " + std::to_string(i));
    } else if (step.kind == Step::Close) {
      ::close(fd);
      // Ends the loop and skips the draining at the end.
      fd = -1;
    } else if (step.kind == Step::Reset) {
      // Lingering for zero seconds makes close() send a reset instead of an orderly end.
      const linger l{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
      ::close(fd);
      fd = -1;
    } else {
      // Neither reads nor writes until the client hangs up.
      waitFor(fd, POLLRDHUP);
    }
  }
  // Set before the draining, so finish() returns while the client still holds its connection open.
  // It is also set when a step broke off the script; problems() tells the two apart.
  done_ = true;
  if (fd >= 0) {
    // Leave the connection to the client: wait (bounded) until it closes.
    ::shutdown(fd, SHUT_WR);
    // Reading what is left matters: closing a socket with unread data would reset the connection.
    uint8_t sink[256];
    while (waitReadable(fd) && ::recv(fd, sink, sizeof sink, 0) > 0) {
    }
    ::close(fd);
  }
}

}  // namespace cmptest
