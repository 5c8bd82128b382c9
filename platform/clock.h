// Milliseconds and sleeps from one source that tests can speed up, so
// time-outs of tens of seconds run in milliseconds. LUMORA_CLOCK_SPEEDUP=N
// (or setClockSpeedup) makes every clock millisecond last 1/N of a real one.
#pragma once
#include <chrono>
#include <cstdint>

namespace plat {

// Milliseconds since an arbitrary start (GetTickCount), in clock time.
uint64_t tickCount();
void sleepMs(uint64_t ms);
// A clock duration as the real duration to wait for it.
std::chrono::nanoseconds realDuration(uint64_t clockMs);

unsigned clockSpeedup();
void setClockSpeedup(unsigned factor);

}  // namespace plat
