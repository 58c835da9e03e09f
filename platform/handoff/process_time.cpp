#include "platform/handoff/process_time.h"

std::chrono::nanoseconds processTime(ClockGetTime call) {
  timespec now{};
  if (call(CLOCK_PROCESS_CPUTIME_ID, &now) != 0 || now.tv_sec < 0) {
    return std::chrono::nanoseconds(-1);
  }
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}
