// The timing rule of the benchmark programs: the best of several runs, in milliseconds.
#pragma once

#include <algorithm>
#include <chrono>

namespace mendrel::bench {

template <class F>
double best_ms(int runs, F&& body) {
  using Clock = std::chrono::steady_clock;
  double best = 1e18;
  for (int run = 0; run < runs; ++run) {
    const auto start = Clock::now();
    body();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace mendrel::bench
