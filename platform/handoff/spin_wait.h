// Busy-waiting: a pause for the processor, and spins bounded by a count of rounds.
#pragma once

#include <chrono>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// Tells the processor that the thread is busy-waiting.
inline void spinPause() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#elif defined(__aarch64__) || (defined(__arm__) && __ARM_ARCH >= 7)
  asm volatile("yield");
#endif
}

// Reads the monotonic clock. Where the system serves it by a system call (no vDSO clock, as for
// 32-bit programs on some 64-bit kernels, or some hypervisors' clocks) a read costs as much as a
// hand-off; so spins never read it, and the reads are counted, for the tests to hold them to a
// few.
std::chrono::steady_clock::time_point readClock();

// How many times readClock() has been called, in every thread together.
unsigned long clockReads();

// About how many rounds of a spin (a look and a spinPause) take `bound`, at least 1. The time of
// a round is measured once per process, by the first caller, with a few clock reads
// (timeSpinRound). A round that waits on a busy cache line takes longer, so a spin may last a
// few times its bound; it is a bound on the rounds, not a deadline.
long spinRoundsFor(std::chrono::nanoseconds bound);

// A clock for timing spin rounds: readClock, or a test's.
using ClockRead = std::chrono::steady_clock::time_point (*)();

// Nanoseconds a spin round takes, read off `clock`: the fastest of several timed runs, so that
// one preemption, migration or cold start inside a run cannot spoil it.
double timeSpinRound(ClockRead clock);

// The rounds that take `bound` at `nanosecondsPerRound` each: at least 1, and never more than a
// long holds on any target (see mostSpinRounds in spin_wait.cpp).
long roundsFor(std::chrono::nanoseconds bound, double nanosecondsPerRound);

// Spins until done() holds, for at most `rounds` rounds; says whether it held.
template <typename Done>
bool spinUntil(Done&& done, long rounds) {
  for (long round = 0; round < rounds; ++round) {
    if (done()) return true;
    spinPause();
  }
  return done();
}
