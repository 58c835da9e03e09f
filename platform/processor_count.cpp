#include "platform/processor_count.h"

#include <sched.h>
#include <unistd.h>

namespace {

int countUsableProcessors() {
  // sched_getaffinity and CPU_COUNT exist on Linux and on FreeBSD 13.1 and later.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  // The mask does not fit cpu_set_t (a very large machine) or the call failed.
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

}  // namespace

int usableProcessorCount() {
  static const int count = countUsableProcessors();
  return count;
}

namespace {

// Makes sure the count is read before main at the latest, so later changes to the affinity
// are not seen, while code that runs even earlier still gets the right value.
[[maybe_unused]] const int readAtStart = usableProcessorCount();

}  // namespace
