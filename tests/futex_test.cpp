#include "platform/futex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>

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

TEST(Futex, WaitOnAChangedWordReturnsAtOnce) {
  std::atomic<std::uint32_t> word{1};
  futexWait(word, 0, -1);  // would sleep for ever if it did not compare first
  SUCCEED();
}

}  // namespace
