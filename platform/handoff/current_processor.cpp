#include "platform/handoff/current_processor.h"

#include <sched.h>

#include <atomic>

namespace {
std::atomic<unsigned long> lookups{0};
}  // namespace

// sched_getcpu is glibc's on Linux (served from the rseq area where it can be) and libc's on
// FreeBSD 13.1+.
int currentProcessor() {
  // Counted only where lookups are rare: where every hand-off asks, a shared counter would be
  // the busiest line of the program.
  if constexpr (!processorLookupIsCheap) lookups.fetch_add(1, std::memory_order_relaxed);
  return sched_getcpu();
}

unsigned long processorLookups() { return lookups.load(std::memory_order_relaxed); }
