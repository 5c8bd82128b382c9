// A sensor controller stand-in for the prompt: each attempt answers the
// start with a code and then keeps the worker busy for a number of polls
// before it ends with a result.
#pragma once
#include <deque>

#include "fplogin/login_device.h"

struct FakeAttempt {
  int start = 0;          // what FP_Certify answers
  int busyPolls = 2;      // worker reads that still see it running
  int8_t result = 0;      // the worker's final result
  bool completes = true;  // a completed run clears the mode (success, slot lookup)
};

class FakeLoginDevice final : public fplogin::LoginDevice {
 public:
  bool connected = true;
  std::deque<FakeAttempt> attempts;  // the last one repeats
  int starts = 0;
  int cancels = 0;
  int workerReads = 0;

  bool opened() const override { return connected; }

  int startIdentify() override {
    ++starts;
    current_ = attempts.empty() ? FakeAttempt{} : attempts.front();
    if (attempts.size() > 1) attempts.pop_front();
    polls_ = 0;
    running_ = current_.start == 0;
    return current_.start;
  }

  fplogin::WorkerState worker() const override {
    ++const_cast<FakeLoginDevice*>(this)->workerReads;
    if (!running_) return {false, 0, lastResult_};
    if (++polls_ <= current_.busyPolls) return {true, 4, -110};
    running_ = false;
    lastResult_ = current_.result;
    return {false, current_.completes ? 0 : 4, lastResult_};
  }

  int cancelIdentify() override {
    ++cancels;
    if (running_) {
      running_ = false;
      lastResult_ = -47;
      return 0;
    }
    return -45;
  }

 private:
  FakeAttempt current_;
  mutable int polls_ = 0;
  mutable bool running_ = false;
  mutable int8_t lastResult_ = 0;
};
