#include "platform/handoff/futex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace {

// A wait that nobody ends lasts at least its timeout, and does end. A timeout passed in the wrong
// layout (a 64-bit time_t handed to the kernel's 32-bit call) reads as zero and ends at once.
TEST(Futex, TimedWaitLastsItsTimeout) {
  std::atomic<std::uint32_t> word{0};
  for (const long micros : {1000l, 8000l, 250000l}) {
    const auto start = std::chrono::steady_clock::now();
    futexWait(word, 0, micros);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::microseconds(micros)) << micros << " us";
  }
}

// A wait whose word no longer holds the expected value returns by itself, without a wake. A wait
// that slept instead is woken after ten seconds, so that the test ends either way.
TEST(Futex, WaitOnAChangedWordReturnsWithoutAWake) {
  std::atomic<std::uint32_t> word{1};
  std::atomic<bool> returned{false};
  std::thread waiter([&] {
    futexWait(word, 0, -1);
    returned = true;
  });
  for (int tries = 0; tries < 1000 && !returned; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const bool returnedByItself = returned;
  word = 2;
  futexWake(word);
  waiter.join();
  EXPECT_TRUE(returnedByItself);
}

}  // namespace
