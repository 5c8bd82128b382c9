// The timing loop the benchmarks share: seconds per side from the argument
// or LUMORA_BENCH_SECONDS, and an operation called until its budget is used.
#pragma once
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace lumora::bench {

using Clock = std::chrono::steady_clock;

inline double secondsPerSide(int argc, char** argv) {
  if (argc > 1) return std::atof(argv[1]);
  const char* env = std::getenv("LUMORA_BENCH_SECONDS");
  return env != nullptr ? std::atof(env) : 1.0;
}

struct Timings {
  double seconds = 0;        // wall time of all the timed calls
  std::vector<double> each;  // per call, sorted
  double rate() const { return double(each.size()) / seconds; }
  double median() const { return each[each.size() / 2]; }
  double meanMs() const { return seconds / double(each.size()) * 1e3; }
};

// Calls `op` until `budget` seconds of wall time have gone by (at least
// `minimum` calls), after one untimed warm-up call.
template <typename Op>
Timings timed(Op&& op, double budget, size_t minimum) {
  op();
  Timings t;
  const auto start = Clock::now();
  do {
    const auto before = Clock::now();
    op();
    t.each.push_back(std::chrono::duration<double>(Clock::now() - before).count());
    t.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  } while (t.seconds < budget || t.each.size() < minimum);
  std::sort(t.each.begin(), t.each.end());
  return t;
}

}  // namespace lumora::bench
