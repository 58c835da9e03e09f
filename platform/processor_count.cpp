#include "platform/processor_count.h"

#include <sched.h>
#include <unistd.h>

namespace {

// The affinity mask as it stood at start, and how many processors it holds.
struct StartMask {
  cpu_set_t set;
  bool known = false;
  int count = 1;
};

StartMask readMask() {
  StartMask mask;
  // sched_getaffinity and CPU_COUNT exist on Linux and on FreeBSD 13.1 and later.
  CPU_ZERO(&mask.set);
  if (sched_getaffinity(0, sizeof mask.set, &mask.set) == 0 && CPU_COUNT(&mask.set) > 0) {
    mask.known = true;
    mask.count = CPU_COUNT(&mask.set);
    return mask;
  }
  // The mask does not fit cpu_set_t (a very large machine) or the call failed.
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  mask.count = online > 0 ? static_cast<int>(online) : 1;
  return mask;
}

const StartMask& startMask() {
  static const StartMask mask = readMask();
  return mask;
}

}  // namespace

int usableProcessorCount() { return startMask().count; }

int usableProcessorNumber(int index) {
  const StartMask& mask = startMask();
  if (!mask.known) return -1;
  int wanted = index % mask.count;
  for (int processor = 0; processor < CPU_SETSIZE; ++processor) {
    if (CPU_ISSET(processor, &mask.set) && wanted-- == 0) return processor;
  }
  return -1;
}

namespace {

// Makes sure the mask is read before main at the latest, so later changes to the affinity
// are not seen, while code that runs even earlier still gets the right value.
[[maybe_unused]] const int readAtStart = usableProcessorCount();

}  // namespace
