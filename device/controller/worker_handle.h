// The two members of the sensor controller that the fingerprint worker
// shares with its callers beyond plain numbers: the worker's thread handle
// and the matched user id. Both are read and written from different threads
// (and from different libraries that share one controller), so each carries
// its own synchronisation and keeps a fixed, header-only layout.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace lumora::ctrl {

// A device user id as the sensor stores it: at most 16 characters.
inline constexpr std::size_t kDeviceUserIdLength = 16;

// The user id of the fingerprint slot the worker matched or used; empty when
// none. Copies in and out under a lock, so a reader never sees half an id.
class MatchedUserId {
 public:
  void set(std::string_view id) {
    std::lock_guard<std::mutex> lock(lock_);
    const std::size_t n = id.size() < kDeviceUserIdLength ? id.size() : kDeviceUserIdLength;
    std::memset(text_, 0, sizeof text_);
    if (n > 0) std::memcpy(text_, id.data(), n);
  }
  void clear() { set({}); }
  std::string get() const {
    std::lock_guard<std::mutex> lock(lock_);
    return std::string(text_);
  }
  bool empty() const {
    std::lock_guard<std::mutex> lock(lock_);
    return text_[0] == '\0';
  }

 private:
  mutable std::mutex lock_;
  char text_[kDeviceUserIdLength + 1] = {};
};

// The worker thread: "0 when none". finished() tells that the worker's body
// has returned, so a join after it does not block.
class WorkerThreadHandle {
 public:
  WorkerThreadHandle() = default;
  WorkerThreadHandle(const WorkerThreadHandle&) = delete;
  WorkerThreadHandle& operator=(const WorkerThreadHandle&) = delete;
  ~WorkerThreadHandle() {
    if (thread_.joinable()) thread_.join();
  }

  bool isSet() const { return thread_.joinable(); }
  bool finished() const { return finished_.load(); }

  // Starts `body` on a new thread; false when the thread cannot be created.
  template <typename Body>
  bool start(Body body) {
    finished_.store(false);
    try {
      thread_ = std::thread([this, body]() mutable {
        // Nothing may leave a thread's function (that ends the process).
        try {
          body();
        } catch (...) {
        }
        finished_.store(true);
      });
      return true;
    } catch (...) {
      finished_.store(true);
      return false;
    }
  }

  // Closes the handle of a worker that has finished (or is about to).
  void join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
  std::atomic<bool> finished_{true};
};

}  // namespace lumora::ctrl
