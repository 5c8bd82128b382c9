#include "emulator/daemon/state_saver.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "emulator/card/hex.h"
#include "platform/secure.h"

namespace emu {
namespace {

// The state holds the PIN and the private keys, as hex text.
void wipe(std::string& text) {
  plat::secureZero(text.data(), text.size());
  text.clear();
}

bool writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = ENOSPC;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

StateSaver::StateSaver(std::string path) : path_(std::move(path)) {}

StateSaver::~StateSaver() {
  // The thread reports its own failures; before it runs, nobody else would.
  std::string error;
  if (!flush(&error) && !thread_.joinable()) fprintf(stderr, "lumora-emud: %s\n", error.c_str());
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  wipe(lastText_);
}

void StateSaver::start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
}

void StateSaver::submit(nlohmann::json state) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pending_) wipeStrings(*pending_);  // overtaken before it was written
    pending_ = std::move(state);
    ++submitted_;
  }
  wake_.notify_one();
}

bool StateSaver::flush(std::string* error) {
  std::unique_lock<std::mutex> lock(mutex_);
  const uint64_t target = submitted_;
  if (!thread_.joinable()) {
    if (pending_) {
      nlohmann::json state = std::move(*pending_);
      pending_.reset();
      lock.unlock();
      std::string failure;
      std::lock_guard<std::mutex> io(io_);
      const bool ok = write(state, &failure);
      lock.lock();
      lastError_ = ok ? std::string() : failure;
      handled_ = target;
    }
  } else {
    written_.wait(lock, [&] { return handled_ >= target; });
  }
  if (lastError_.empty()) return true;
  if (error) *error = lastError_;
  return false;
}

uint64_t StateSaver::filesWritten() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return files_;
}

void StateSaver::loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || pending_.has_value(); });
    if (!pending_) return;  // stopping, and everything is written
    nlohmann::json state = std::move(*pending_);
    pending_.reset();
    const uint64_t taken = submitted_;
    lock.unlock();
    std::string failure;
    bool ok;
    {
      std::lock_guard<std::mutex> io(io_);
      ok = write(state, &failure);
    }
    if (!ok) fprintf(stderr, "lumora-emud: %s\n", failure.c_str());
    lock.lock();
    lastError_ = ok ? std::string() : failure;
    handled_ = taken;
    written_.notify_all();
  }
}

bool StateSaver::write(nlohmann::json& state, std::string* error) {
  std::string text = state.dump(1) + "\n";
  wipeStrings(state);
  // Most APDUs leave the token as it was: skip rewriting the same state.
  if (text == lastText_) {
    wipe(text);
    return true;
  }
  // Made afresh: a stale temp file left by a killed daemon (or a link put
  // in its place) must not lend the state file its mode or its target.
  const std::string tmp = path_ + ".tmp";
  unlink(tmp.c_str());
  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool ok = fd >= 0 && fchmod(fd, 0600) == 0 && writeAll(fd, text);
  int failure = ok ? 0 : errno;
  if (fd >= 0 && close(fd) != 0 && ok) {
    ok = false;
    failure = errno;
  }
  if (!ok) *error = "cannot write " + tmp + ": " + strerror(failure);
  if (ok && rename(tmp.c_str(), path_.c_str()) != 0) {
    ok = false;
    *error = "cannot replace " + path_ + ": " + strerror(errno);
  }
  if (!ok) {
    if (fd >= 0) unlink(tmp.c_str());
    wipe(text);
    return false;
  }
  wipe(lastText_);
  lastText_ = std::move(text);
  std::lock_guard<std::mutex> lock(mutex_);
  ++files_;
  return true;
}

}  // namespace emu
