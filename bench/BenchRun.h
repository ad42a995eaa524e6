#pragma once
// Small helpers the posting benchmarks share: a stopwatch of wall-clock and
// processor seconds, and valid identity numbers for generated persons.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

#include "common/CommandLine.h"  // AnsweredHelp, for every benchmark

namespace wm::bench {

// Wall-clock and processor seconds of a step (the processor time is steadier
// on a busy machine).
struct Took {
  double wall = 0, cpu = 0;
};
struct Stopwatch {
  std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
  std::clock_t c0 = std::clock();
  Took Now() const {
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(),
            static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC};
  }
};

// A valid identity number: letter A, the digit 1 and i (7 digits), check digit.
inline std::string IdNumber(int i) {
  char digits[16];  // room for any int, so the compiler sees no truncation
  std::snprintf(digits, sizeof digits, "1%07d", i % 10000000);
  int sum = 1;  // A = 10
  for (int k = 0; k < 8; ++k) sum += (digits[k] - '0') * (8 - k);
  return std::string("A") + digits + std::to_string((10 - sum % 10) % 10);
}

}  // namespace wm::bench
