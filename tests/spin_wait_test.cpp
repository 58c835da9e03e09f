#include "platform/handoff/spin_wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A clock that moves 10 us a read, whatever happens between reads, so that every timed run
// takes as long; once, at read `jumpAt` (counted from 1), it moves 3 ms more, as a preemption
// or a cold first run would make it seem. jumpAt 0: never.
struct JumpingClock {
  static inline int readsSoFar = 0;
  static inline int jumpAt = 0;
  static inline Clock::duration now{};
  static Clock::time_point read() {
    now += ++readsSoFar == jumpAt ? 10us + 3ms : 10us;
    return Clock::time_point(now);
  }
  static double timeRound(int jump) {
    readsSoFar = 0;
    jumpAt = jump;
    return timeSpinRound(read);
  }
};

TEST(SpinWait, OneDisturbedReadDoesNotSpoilTheRoundTime) {
  const double undisturbed = JumpingClock::timeRound(0);
  ASSERT_GT(undisturbed, 0);
  const long rounds = roundsFor(200us, undisturbed);
  // Whichever read the jump lands on: the end of the first run, inside a later one, the last.
  for (int jump = 1; jump <= 8; ++jump) {
    const long disturbed = roundsFor(200us, JumpingClock::timeRound(jump));
    EXPECT_GE(disturbed, rounds / 2) << "jump at read " << jump;
    EXPECT_LE(disturbed, rounds * 2) << "jump at read " << jump;
  }
}

// Round counts stay within what a long holds on every target, and a sane time.
TEST(SpinWait, RoundCountsFitEveryTarget) {
  struct Case {
    std::chrono::nanoseconds bound;
    double perRound;
    long rounds;
  };
  const Case cases[] = {
      {200us, 40, 5000},      // a usual round
      {200us, 0, 800000},     // a clock too coarse to see any time: the quickest round
      {200us, 1e-9, 800000},  // nearly so
      {1ns, 1000, 1},         // at least one round
      {0ns, 30, 1},           //
      {24h, 0.25, 1L << 30},  // capped far below LONG_MAX of a 32-bit target
      {200us, 1e300, 1},      // a round slower than the bound
  };
  for (const Case& c : cases) {
    EXPECT_EQ(roundsFor(c.bound, c.perRound), c.rounds)
        << c.bound.count() << " ns at " << c.perRound << " ns a round";
  }
}

// A clock that moves 1 ns a read makes every run look instant; the rounds stay sane.
TEST(SpinWait, AClockOfOneNanosecondAReadGivesSaneRounds) {
  static Clock::duration now{};
  const double perRound = timeSpinRound([] { return Clock::time_point(now += 1ns); });
  const long rounds = roundsFor(200us, perRound);
  EXPECT_GE(rounds, 1);
  EXPECT_LE(rounds, 800000);
  EXPECT_LE(roundsFor(24h, perRound), LONG_MAX);
}

}  // namespace
