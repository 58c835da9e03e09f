#include "platform/handoff/spin_wait.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace {

std::atomic<unsigned long> reads{0};

// A timed run must take at least this long to be read off the clock well, even where a read is
// a system call of a microsecond.
constexpr auto longEnough = std::chrono::microseconds(5);
// The most rounds a timed run takes; beyond that a round is too quick to matter.
constexpr long mostCalibrationRounds = long{1} << 22;
// Timed runs that last long enough, of which the fastest counts. A preemption, a migration or a
// page fault lands in one run and only makes it slower; so does a cold first run. Three outvote
// one such disturbance and cost about 15 us more than one run.
constexpr int calibrationRuns = 3;
// The least a round can take: a look and a pause are at least a cycle, and no processor runs
// faster than 4 GHz. A clock too coarse to see the rounds would otherwise give about none.
constexpr double quickestRoundNanoseconds = 0.25;
// The most rounds ever asked for: fits a 32-bit long, and even at the quickest round is a
// quarter of a second, far beyond any bound the queue spins for.
constexpr long mostSpinRounds = long{1} << 30;

}  // namespace

std::chrono::steady_clock::time_point readClock() {
  reads.fetch_add(1, std::memory_order_relaxed);
  return std::chrono::steady_clock::now();
}

unsigned long clockReads() { return reads.load(std::memory_order_relaxed); }

double timeSpinRound(ClockRead clock) {
  std::atomic<std::uint32_t> word{0};  // a look, as the spinners look at a word
  double fastest = 0;
  int timed = 0;
  // Runs grow until one lasts long enough; from then on each run is timed at that length, and
  // one that was too short (the first one was disturbed) grows the length again.
  for (long rounds = 64; timed < calibrationRuns;) {
    const auto start = clock();
    for (long round = 0; round < rounds; ++round) {
      if (word.load(std::memory_order_relaxed) != 0) break;
      spinPause();
    }
    const std::chrono::duration<double, std::nano> took = clock() - start;
    if (took < longEnough && rounds < mostCalibrationRounds) {
      rounds *= 4;
      continue;
    }
    const double perRound = took.count() / static_cast<double>(rounds);
    fastest = timed++ == 0 ? perRound : std::min(fastest, perRound);
  }
  return fastest;
}

long roundsFor(std::chrono::nanoseconds bound, double nanosecondsPerRound) {
  const double perRound = std::max(nanosecondsPerRound, quickestRoundNanoseconds);
  const double rounds = static_cast<double>(bound.count()) / perRound;
  if (!(rounds >= 1)) return 1;  // NaN included
  return rounds >= static_cast<double>(mostSpinRounds) ? mostSpinRounds : static_cast<long>(rounds);
}

long spinRoundsFor(std::chrono::nanoseconds bound) {
  static const double perRound = timeSpinRound(readClock);
  return roundsFor(bound, perRound);
}
