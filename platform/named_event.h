// Named auto-reset events that another program creates. The system only opens
// them: when none exists, open() returns null and the caller skips the wait.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace plat {

enum class WaitResult { Signaled, Timeout, Failed };

class NamedEvent {
 public:
  static std::unique_ptr<NamedEvent> open(const std::string& name);
  // Creates the event; the system itself never does, tests stand in for the
  // outside program that would.
  static std::unique_ptr<NamedEvent> create(const std::string& name, bool initiallySignaled);
  // Removes a created event's name so later opens fail.
  static void remove(const std::string& name);
  ~NamedEvent();
  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;

  WaitResult wait(int64_t timeoutMs);
  void signal();

 // The process-shared part, defined in the source.
  struct Shared;

 private:
  NamedEvent() = default;
  int fd_ = -1;
  Shared* shared_ = nullptr;
};

}  // namespace plat
