#include "platform/process_time.h"

namespace {

// The reading of `clock` through `call`, or -1 ns.
std::chrono::nanoseconds readCpuClock(ClockGetTime call, clockid_t clock) {
  timespec now{};
  if (call(clock, &now) != 0 || now.tv_sec < 0) return std::chrono::nanoseconds(-1);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace

std::chrono::nanoseconds processTime(ClockGetTime call) {
  return readCpuClock(call, CLOCK_PROCESS_CPUTIME_ID);
}

std::chrono::nanoseconds threadTime(ClockGetTime call) {
  return readCpuClock(call, CLOCK_THREAD_CPUTIME_ID);
}
