/*
 * Serves the emulator to clients over a Unix socket from a single poll() loop. Incoming bytes pass
 * through a client's decoder to handleFrame(), which calls the emulator; answers, and whatever the
 * emulator pushes through its sinks, are appended to the client's out buffer by queue() and sent
 * by flush(). clients_ maps descriptors to connections and handleFds_ maps open handles back to
 * descriptors, so drop() has to keep both in step. listen() must succeed before run().
 */
#include "emulator/daemon/server.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/clock.h"

namespace emu {
namespace {

volatile sig_atomic_t g_signalled = 0;
// Only sets a flag, as little else is allowed in a signal handler; run() tests it on each turn of
// its loop.
void onSignal(int) { g_signalled = 1; }

// A client that stops reading must not make the daemon hoard its replies.
constexpr size_t kMaxPendingOutput = 64u << 20;

}  // namespace

Server::Server(Emulator& emulator, std::string socketPath, std::string statePath)
    : emulator_(emulator), socketPath_(std::move(socketPath)), saver_(std::move(statePath)) {
  // The sinks capture this, so the emulator must not be polled or have devices unplugged after the
  // Server is destroyed.
  emulator_.setSinks(
      [this](HandleId id, std::vector<uint8_t> report) {
        auto it = handleFds_.find(id);
        if (it != handleFds_.end()) queue(clients_.at(it->second), wire::encode(wire::kInput, report.data(), report.size()));
      },
      [this](HandleId id) {
        auto it = handleFds_.find(id);
        if (it != handleFds_.end()) queue(clients_.at(it->second), wire::encode(wire::kGone, nullptr, 0));
      });
}

Server::~Server() {
  for (auto& [fd, c] : clients_) close(fd);
  // A shutdown request has already set listenFd_ to -1, and by now the path may belong to a newly
  // started daemon, so it is unlinked only while this Server still holds the listener.
  if (listenFd_ >= 0) {
    close(listenFd_);
    unlink(socketPath_.c_str());
  }
}

bool Server::listen(std::string* error) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The >= keeps room for the terminating zero that the memcpy below copies too.
  if (socketPath_.size() >= sizeof(addr.sun_path)) {
    *error = "socket path too long: " + socketPath_;
    return false;
  }
  std::memcpy(addr.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
  std::string probeError;
  const int probe = wire::connectTo(socketPath_, &probeError);
  if (probe >= 0) {
    close(probe);
    *error = "another token emulator is already listening on " + socketPath_;
    return false;
  }
  // Nobody answered the probe, so a file here is a leftover; bind() would fail while it exists.
  unlink(socketPath_.c_str());
  listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      chmod(socketPath_.c_str(), 0600) != 0 || ::listen(listenFd_, 64) != 0) {
    *error = "cannot listen on " + socketPath_ + ": " + strerror(errno);
    return false;
  }
  return true;
}

bool Server::saveState(std::string* error) {
  saver_.submit(emulator_.save());
  return saver_.flush(error);
}

void Server::queue(Client& c, std::vector<uint8_t> bytes) {
  // Only the part not yet sent counts towards the limit. Beyond it the pending output is thrown
  // away and the client marked, and run() drops it once its buffer is empty.
  if (c.out.size() - c.outPos + bytes.size() > kMaxPendingOutput) {
    c.closeAfterFlush = true;
    c.out.clear();
    c.outPos = 0;
    return;
  }
  c.out.insert(c.out.end(), bytes.begin(), bytes.end());
}

// False means the connection is lost. A full socket buffer is not a failure: the rest stays in out
// from outPos on and waits for POLLOUT.
bool Server::flush(Client& c) {
  while (c.outPos < c.out.size()) {
    const ssize_t n = send(c.fd, c.out.data() + c.outPos, c.out.size() - c.outPos, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) return false;
    c.outPos += static_cast<size_t>(n);
  }
  if (c.outPos == c.out.size()) {
    c.out.clear();
    c.outPos = 0;
  }
  return true;
}

void Server::accept() {
  for (;;) {
    // The listener is non-blocking, so the loop takes all waiting connections and ends when
    // accept4() has none left.
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    clients_[fd].fd = fd;
  }
}

void Server::drop(int fd) {
  auto it = clients_.find(fd);
  if (it == clients_.end()) return;
  if (it->second.handle) {
    emulator_.close(it->second.handle);
    handleFds_.erase(it->second.handle);
  }
  close(fd);
  // The system may give the closed number to the next connection, so the entry must go now or a
  // new client would inherit the old handle and buffers.
  clients_.erase(it);
}

// Empties the socket first, then handles the complete frames. False tells run() to drop the
// client, either because the stream ended or because the decoder is broken.
bool Server::readFrom(Client& c) {
  uint8_t buffer[65536];
  bool open = true;
  for (;;) {
    const ssize_t n = read(c.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      open = false;  // what arrived before the end still counts
      break;
    }
    c.decoder.feed(buffer, static_cast<size_t>(n));
  }
  wire::Frame frame;
  while (c.decoder.next(frame)) handleFrame(c, frame);
  return open && !c.decoder.broken();
}

void Server::handleFrame(Client& c, const wire::Frame& frame) {
  if (frame.kind == wire::kRequest) {
    // A malformed request (wrong member types) is answered, never fatal.
    try {
      return handleRequest(c, std::string(frame.payload.begin(), frame.payload.end()));
    } catch (const std::exception& e) {
      return queue(c, wire::encode(wire::kAnswer, nlohmann::json{{"error", std::string("bad request: ") + e.what()}}.dump()));
    }
  }
  if (frame.kind == wire::kWrite) {
    // write() polls the emulator, so reports already due are queued as kInput frames ahead of this
    // kWriteResult.
    const int32_t result = c.handle ? emulator_.write(c.handle, frame.payload.data(), frame.payload.size()) : -1;
    // Lowest byte first: 64 is sent as 40 00 00 00 and -1 as FF FF FF FF.
    const uint8_t bytes[4] = {uint8_t(result), uint8_t(result >> 8), uint8_t(result >> 16), uint8_t(result >> 24)};
    queue(c, wire::encode(wire::kWriteResult, bytes, 4));
  }
}

void Server::handleRequest(Client& c, const std::string& text) {
  nlohmann::json answer;
  const nlohmann::json request = nlohmann::json::parse(text, nullptr, false);
  // Text that is not a JSON object leaves op empty and ends in "bad request". An op that is not a
  // string throws instead, and handleFrame() answers that.
  const std::string op = request.is_object() ? request.value("op", "") : "";
  if (op == "enumerate") {
    answer["devices"] = nlohmann::json::array();
    for (const auto& d : emulator_.enumerate()) {
      answer["devices"].push_back({{"slot", d.slot}, {"vendor", d.vendorId}, {"product", d.productId},
                                   {"path", d.path}, {"serial", d.serial}});
    }
  } else if (op == "open" && !c.handle) {
    std::string error;
    const HandleId id = emulator_.open(request.value("path", ""), &error);
    if (id) {
      // A connection holds at most one handle; with it set, another open request is answered with
      // "bad request".
      c.handle = id;
      handleFds_[id] = c.fd;
      answer["handle"] = id;
    } else {
      answer["error"] = error;
    }
  } else if (op == "control" && request.contains("args") && request["args"].is_array()) {
    std::vector<std::string> args;
    // Arguments that are not strings are passed as their JSON text, so the number 3 becomes "3".
    for (const auto& a : request["args"]) args.push_back(a.is_string() ? a.get<std::string>() : a.dump());
    if (!args.empty() && args[0] == "shutdown") {
      // Everything on disk is final before the answer: the caller may
      // remove the folder as soon as it has it.
      stopping_ = true;
      close(listenFd_);
      listenFd_ = -1;
      unlink(socketPath_.c_str());
      std::string error;
      if (saveState(&error)) answer["output"] = "";
      else answer["error"] = error;
    } else {
      const ControlAnswer result = emulator_.control(args);
      answer[result.ok ? "output" : "error"] = result.text;
    }
  } else {
    answer["error"] = "bad request";
  }
  queue(c, wire::encode(wire::kAnswer, answer.dump()));
}

// Gives poll() its timeout: -1 waits without limit when nothing is scheduled, 0 returns at once
// for something overdue.
int Server::pollTimeoutMs() const {
  const auto next = emulator_.nextDeadline();
  if (!next) return -1;
  const uint64_t now = plat::tickCount();
  if (*next <= now) return 0;
  const auto real = plat::realDuration(*next - now);
  // Rounded up, so 2.3 ms becomes 3; rounding down would wake the loop before the deadline with
  // nothing to do.
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(real).count());
}

int Server::run() {
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  saver_.start();
  int status = 0;
  while (!stopping_ && !g_signalled) {
    // The listener is always entry 0 and the clients follow from 1, which the loop over revents
    // relies on.
    std::vector<pollfd> fds{{listenFd_, POLLIN, 0}};
    for (const auto& [fd, c] : clients_) {
      // POLLOUT is requested only with output pending; an idle socket is nearly always writable
      // and would make poll() return at once.
      fds.push_back({fd, static_cast<short>(POLLIN | (c.out.size() > c.outPos ? POLLOUT : 0)), 0});
    }
    int timeout = pollTimeoutMs();
    if (watchedPid_ > 0) {
      // Signal 0 only checks that the process exists. Other errors, such as a missing permission,
      // mean it is still there.
      if (kill(watchedPid_, 0) != 0 && errno == ESRCH) break;
      if (timeout < 0 || timeout > 200) timeout = 200;
    }
    const int r = poll(fds.data(), fds.size(), timeout);
    // An interrupted poll() is not a failure; the loop goes on and its condition then sees
    // g_signalled.
    if (r < 0 && errno != EINTR) {
      status = 1;
      break;
    }
    if (r > 0) {
      if (fds[0].revents & POLLIN) accept();
      for (size_t i = 1; i < fds.size(); ++i) {
        if (!fds[i].revents) continue;
        auto it = clients_.find(fds[i].fd);
        if (it == clients_.end()) continue;
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) && !readFrom(it->second)) drop(fds[i].fd);
      }
    }
    // Runs after timeouts as well, as this is what fires timers; the reports it queues go out in
    // the flush pass just below.
    emulator_.poll();
    // drop() erases from clients_, which would break the loop walking it, so the descriptors are
    // collected first.
    std::vector<int> dead;
    for (auto& [fd, c] : clients_) {
      if (!flush(c) || (c.closeAfterFlush && c.out.empty())) dead.push_back(fd);
    }
    for (int fd : dead) drop(fd);
    // The replies are on their way: the saver writes the change meanwhile.
    if (emulator_.takeDirty()) saver_.submit(emulator_.save());
  }
  // Let the shutdown request's answer reach its sender, but never wait
  // long for a client that does not read.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    std::vector<pollfd> pending;
    for (auto& [fd, c] : clients_) {
      // A client whose flush() fails is not waited for.
      if (flush(c) && c.out.size() > c.outPos) pending.push_back({fd, POLLOUT, 0});
    }
    if (pending.empty() || std::chrono::steady_clock::now() >= giveUp) break;
    poll(pending.data(), pending.size(), 50);
  }
  std::string error;
  // Covers changes made since the last submit; a failure here becomes the daemon's exit status.
  if (!saveState(&error)) {
    fprintf(stderr, "lumora-emud: %s\n", error.c_str());
    status = 1;
  }
  return status;
}

}  // namespace emu
