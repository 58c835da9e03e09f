#include "platform/handoff/futex.h"

#include <climits>
#include <ctime>

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#elif defined(__FreeBSD__)
#include <sys/types.h>
#include <sys/umtx.h>
#endif

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

namespace {

// A duration in the layout of `Timespec`, whose fields may be of any integer types.
template <typename Timespec>
Timespec durationOf(long micros) {
  Timespec t{};
  t.tv_sec = static_cast<decltype(t.tv_sec)>(micros / 1000000);
  t.tv_nsec = static_cast<decltype(t.tv_nsec)>(micros % 1000000 * 1000);
  return t;
}

#if defined(__linux__)
// The kernel's own layouts. libc's timespec need not be either of them: a 32-bit build with
// _TIME_BITS=64 has a 64-bit time_t, while the old futex call reads 32-bit fields.
struct KernelTimespec64 {
  long long tv_sec;
  long long tv_nsec;
};
struct KernelTimespecLong {
  long tv_sec;
  long tv_nsec;
};

long waitSyscall(std::uint32_t* word, std::uint32_t expected, long timeoutMicros) {
  const int op = FUTEX_WAIT_PRIVATE;
#if defined(SYS_futex_time64)
  // 32-bit targets: the 64-bit call first, the old one on kernels older than 5.1.
  if (timeoutMicros >= 0) {
    const auto timeout = durationOf<KernelTimespec64>(timeoutMicros);
    const long result = syscall(SYS_futex_time64, word, op, expected, &timeout, nullptr, 0);
    if (result == 0 || errno != ENOSYS) return result;
  }
#endif
  const auto timeout = durationOf<KernelTimespecLong>(timeoutMicros);
  return syscall(SYS_futex, word, op, expected, timeoutMicros < 0 ? nullptr : &timeout, nullptr, 0);
}
#endif

}  // namespace

void futexWait(std::atomic<std::uint32_t>& word, std::uint32_t expected, long timeoutMicros) {
#if defined(__linux__)
  waitSyscall(reinterpret_cast<std::uint32_t*>(&word), expected, timeoutMicros);
#elif defined(__FreeBSD__)
  _umtx_time limit{};
  limit._timeout = durationOf<timespec>(timeoutMicros < 0 ? 0 : timeoutMicros);
  limit._clockid = CLOCK_MONOTONIC;
  _umtx_op(&word, UMTX_OP_WAIT_UINT_PRIVATE, expected,
           timeoutMicros < 0 ? nullptr : reinterpret_cast<void*>(sizeof limit),
           timeoutMicros < 0 ? nullptr : &limit);
#else
  // No kernel wait queue: poll at the timeout, or every millisecond.
  if (word.load() != expected) return;
  const auto pause =
      durationOf<timespec>(timeoutMicros < 0 || timeoutMicros > 1000 ? 1000 : timeoutMicros);
  nanosleep(&pause, nullptr);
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
