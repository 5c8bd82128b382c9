/*
 * Scales the steady clock by a speed-up factor, so tick counts run faster and waits shrink by the
 * same ratio. One ClockState, built on first use and guarded by its mutex, holds the base tick,
 * the real time it belongs to and the factor.
 */
#include "clock.h"

#include <cstdlib>
#include <mutex>
#include <thread>

namespace plat {

namespace {
using Steady = std::chrono::steady_clock;

struct ClockState {
  std::mutex mutex;
  Steady::time_point realBase = Steady::now();
  uint64_t tickBase = 0;
  unsigned factor = 1;

  ClockState() {
    const char* env = getenv("LUMORA_CLOCK_SPEEDUP");
    if (env != nullptr) {
      long f = strtol(env, nullptr, 10);
      if (f >= 1 && f <= 100000) factor = static_cast<unsigned>(f);
    }
  }
};

ClockState& state() {
  static ClockState s;
  return s;
}

// The caller must hold the mutex, since the bases and the factor only make sense as a set.
uint64_t ticksLocked(ClockState& s) {
  auto real = std::chrono::duration_cast<std::chrono::microseconds>(Steady::now() - s.realBase).count();
  return s.tickBase + static_cast<uint64_t>(real) * s.factor / 1000;
}
}  // namespace

uint64_t tickCount() {
  ClockState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return ticksLocked(s);
}

std::chrono::nanoseconds realDuration(uint64_t clockMs) {
  unsigned f = clockSpeedup();
  return std::chrono::nanoseconds(static_cast<int64_t>(clockMs * 1000000ULL / f));
}

void sleepMs(uint64_t ms) { std::this_thread::sleep_for(realDuration(ms)); }

unsigned clockSpeedup() {
  ClockState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.factor;
}

void setClockSpeedup(unsigned factor) {
  if (factor == 0) factor = 1;
  ClockState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Ticks earned at the old factor are banked before the base and factor change, so the count does
  // not jump: 500 ms at factor 1 leaves tickBase 500, and 20 ms later at factor 10 it reads 700.
  s.tickBase = ticksLocked(s);
  s.realBase = Steady::now();
  s.factor = factor;
}

}  // namespace plat
