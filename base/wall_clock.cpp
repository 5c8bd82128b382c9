/*
 * Gives the time in epoch seconds, from the system or, once a test has set a start, from that
 * start plus elapsed ticks in whole thousands: 2500 ticks add 2.
 */
#include <atomic>
#include <ctime>

#include "base/internal/wall_clock.h"
#include "platform/clock.h"

namespace qvbase {
namespace {

std::atomic<bool> g_set{false};
std::atomic<int64_t> g_start{0};
std::atomic<uint64_t> g_startTick{0};

}  // namespace

int64_t wallClockNow() {
  if (!g_set) return int64_t(std::time(nullptr));
  return g_start + int64_t((plat::tickCount() - g_startTick) / 1000);
}

void setWallClockForTest(int64_t epochSeconds) {
  g_startTick = plat::tickCount();
  g_start = epochSeconds;
  // Stored last, so that a reader who first sees the flag set also sees both values.
  g_set = true;
}

void clearWallClockForTest() { g_set = false; }

}  // namespace qvbase
