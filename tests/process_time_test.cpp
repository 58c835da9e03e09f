#include "platform/handoff/process_time.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>

namespace {

using std::chrono::nanoseconds;

TEST(ProcessTime, GrowsWithTheWorkDone) {
  const nanoseconds start = processTime();
  ASSERT_GE(start.count(), 0);
  // Busy until 2 ms of processor time are seen, or for 20 s on the steady clock at most.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  nanoseconds now = start;
  while (now - start < std::chrono::milliseconds(2) && std::chrono::steady_clock::now() < giveUp) {
    now = processTime();
  }
  EXPECT_GE(now - start, std::chrono::milliseconds(2));
}

// Answers for the system's clock: each refusal a system may give (no such clock, a sandbox's
// refusal) and a nonsensical reading.
int refusedNoSuchClock(clockid_t, timespec*) { return errno = EINVAL, -1; }
int refusedNoSystemCall(clockid_t, timespec*) { return errno = ENOSYS, -1; }
int refusedNotPermitted(clockid_t, timespec*) { return errno = EPERM, -1; }
int negativeReading(clockid_t, timespec* now) { return now->tv_sec = -1, now->tv_nsec = 0, 0; }
int aReading(clockid_t clock, timespec* now) {
  if (clock != CLOCK_PROCESS_CPUTIME_ID) return errno = EINVAL, -1;
  return now->tv_sec = 3, now->tv_nsec = 250, 0;
}

TEST(ProcessTime, EachAnswerOfTheClockHasItsReading) {
  const struct {
    const char* what;
    ClockGetTime call;
    long long nanoseconds;
  } cases[] = {
      {"no such clock", refusedNoSuchClock, -1},
      {"no such system call", refusedNoSystemCall, -1},
      {"refused", refusedNotPermitted, -1},
      {"a reading before zero", negativeReading, -1},
      {"the process's clock, read", aReading, 3'000'000'250},
  };
  for (const auto& c : cases) EXPECT_EQ(processTime(c.call).count(), c.nanoseconds) << c.what;
}

}  // namespace
