// Busy-waiting: a pause for the processor, and a bounded spin.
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

// Spins until done() holds, for at most `bound`; says whether it held. The clock is read once
// per 64 rounds, since a read costs far more than a round.
template <typename Done>
bool spinUntil(Done&& done, std::chrono::steady_clock::duration bound) {
  constexpr int roundsPerClockRead = 64;
  const auto until = std::chrono::steady_clock::now() + bound;
  for (;;) {
    for (int round = 0; round < roundsPerClockRead; ++round) {
      if (done()) return true;
      spinPause();
    }
    if (std::chrono::steady_clock::now() >= until) return done();
  }
}
