#include "platform/futex.h"

#include <climits>
#include <ctime>

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#elif defined(__FreeBSD__)
#include <sys/types.h>
#include <sys/umtx.h>
#endif

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

namespace {

timespec durationOf(long micros) {
  return {static_cast<time_t>(micros / 1000000), static_cast<long>(micros % 1000000) * 1000};
}

}  // namespace

void futexWait(std::atomic<std::uint32_t>& word, std::uint32_t expected, long timeoutMicros) {
  timespec timeout = durationOf(timeoutMicros < 0 ? 0 : timeoutMicros);
#if defined(__linux__)
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected,
          timeoutMicros < 0 ? nullptr : &timeout, nullptr, 0);
#elif defined(__FreeBSD__)
  _umtx_time limit{};
  limit._timeout = timeout;
  limit._clockid = CLOCK_MONOTONIC;
  _umtx_op(&word, UMTX_OP_WAIT_UINT_PRIVATE, expected,
           timeoutMicros < 0 ? nullptr : reinterpret_cast<void*>(sizeof limit),
           timeoutMicros < 0 ? nullptr : &limit);
#else
  // No kernel wait queue: poll at the timeout, or every millisecond.
  if (word.load() != expected) return;
  if (timeoutMicros < 0 || timeoutMicros > 1000) timeout = durationOf(1000);
  nanosleep(&timeout, nullptr);
#endif
}

void futexWake(std::atomic<std::uint32_t>& word) {
#if defined(__linux__)
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr,
          nullptr, 0);
#elif defined(__FreeBSD__)
  _umtx_op(&word, UMTX_OP_WAKE_PRIVATE, INT_MAX, nullptr, nullptr);
#else
  (void)word;
#endif
}
