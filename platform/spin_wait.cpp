#include "platform/spin_wait.h"

#include <atomic>
#include <cstdint>

namespace {

std::atomic<unsigned long> reads{0};

// A calibration run must take at least this long to be read off the clock well, even where a
// read is a system call of a microsecond.
constexpr auto longEnough = std::chrono::microseconds(5);
// The most rounds a calibration run times; beyond that a round is too quick to matter.
constexpr long mostCalibrationRounds = long{1} << 22;

// Nanoseconds a spin round takes, timed over runs of growing length until one is long enough.
double nanosecondsPerRound() {
  std::atomic<std::uint32_t> word{0};  // a look, as the spinners look at a word
  for (long rounds = 64;; rounds *= 4) {
    const auto start = readClock();
    for (long round = 0; round < rounds; ++round) {
      if (word.load(std::memory_order_relaxed) != 0) break;
      spinPause();
    }
    const std::chrono::duration<double, std::nano> took = readClock() - start;
    if (took >= longEnough || rounds >= mostCalibrationRounds) return took.count() / rounds;
  }
}

}  // namespace

std::chrono::steady_clock::time_point readClock() {
  reads.fetch_add(1, std::memory_order_relaxed);
  return std::chrono::steady_clock::now();
}

unsigned long clockReads() { return reads.load(std::memory_order_relaxed); }

long spinRoundsFor(std::chrono::nanoseconds bound) {
  static const double perRound = nanosecondsPerRound();
  const double rounds = static_cast<double>(bound.count()) / (perRound > 0 ? perRound : 1);
  return rounds < 1 ? 1 : rounds > 1e12 ? static_cast<long>(1e12) : static_cast<long>(rounds);
}
