// The base layer's "now": the system time, or, once a test has set a start,
// that start plus the platform clock's time since then, so that with a
// sped-up clock day and month changes come in milliseconds.
#pragma once
#include <cstdint>

namespace qvbase {

int64_t wallClockNow();
// Tests: from now on the clock reads `epochSeconds` plus the platform
// clock's time since this call.
void setWallClockForTest(int64_t epochSeconds);
void clearWallClockForTest();

}  // namespace qvbase
