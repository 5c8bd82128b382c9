// Waiting on another thread, process or the emulator daemon: poll a
// condition on the real clock (never the sped-up test clock) until it holds
// or a bound that even a loaded machine keeps has passed.
//
//   ASSERT_TRUE(lumora::test::waitUntil([&] { return worker.done(); })) << "the worker never ended";
#pragma once
#include <chrono>
#include <thread>

namespace lumora::test {

inline constexpr std::chrono::milliseconds kGenerousWait = std::chrono::seconds(60);

// True as soon as `done()` holds; false when it still does not after `limit`.
template <typename Condition>
bool waitUntil(Condition done, std::chrono::milliseconds limit = kGenerousWait,
               std::chrono::milliseconds pause = std::chrono::milliseconds(5)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(pause);
  }
  return true;
}

}  // namespace lumora::test
