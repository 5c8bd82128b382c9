// Writes the emulator's state file off the daemon's reply path. The socket
// loop hands over a snapshot after it has sent its replies and goes on; a
// thread of the saver's own serialises and writes the newest snapshot (one
// that a newer one overtakes before the thread gets to it is never written),
// into a temp file of mode 0600 renamed over the state file, so a reader
// sees the old state or the new one and never a part. A snapshot equal to
// the last one written is not written again.
//
// What is on disk when the daemon is killed with SIGKILL is the newest
// snapshot the thread had finished: the changes of the last moment (the
// snapshot in hand and the one waiting) are lost.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

namespace emu {

class StateSaver {
 public:
  explicit StateSaver(std::string path);
  // Writes what is still waiting, then stops the thread.
  ~StateSaver();
  StateSaver(const StateSaver&) = delete;
  StateSaver& operator=(const StateSaver&) = delete;

  // Starts the thread. Before it runs, flush() writes in the calling thread,
  // so a daemon that forks after its first save forks with one thread.
  void start();
  // Hands a snapshot over and returns at once.
  void submit(nlohmann::json state);
  // Returns once every snapshot handed over so far is on disk; false, with
  // the reason, when the last write failed.
  bool flush(std::string* error);
  // State files written so far (skipped equal snapshots not counted).
  uint64_t filesWritten() const;

 private:
  void loop();
  // With io_ held: serialises and writes `state`, then wipes it.
  bool write(nlohmann::json& state, std::string* error);

  const std::string path_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;     // a snapshot waits, or stop
  std::condition_variable written_;  // handled_ moved
  std::optional<nlohmann::json> pending_;
  uint64_t submitted_ = 0;  // snapshots handed over
  uint64_t handled_ = 0;    // the newest of them written or skipped
  uint64_t files_ = 0;
  std::string lastError_;
  bool stop_ = false;
  std::mutex io_;           // one writer at a time; guards lastText_
  std::string lastText_;    // what the state file holds
  std::thread thread_;
};

}  // namespace emu
