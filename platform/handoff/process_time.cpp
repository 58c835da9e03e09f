#include "platform/handoff/process_time.h"

#include <atomic>

namespace {
std::atomic<unsigned long> reads{0};  // calls of processTime(), for processTimeReads()
}  // namespace

std::chrono::nanoseconds processTime(ClockGetTime call) {
  reads.fetch_add(1, std::memory_order_relaxed);
  timespec now{};
  if (call(CLOCK_PROCESS_CPUTIME_ID, &now) != 0 || now.tv_sec < 0) {
    return std::chrono::nanoseconds(-1);
  }
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

unsigned long processTimeReads() { return reads.load(std::memory_order_relaxed); }
