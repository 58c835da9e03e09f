#include "platform/thread_affinity.h"

#include <pthread.h>
#include <sched.h>
#if defined(__FreeBSD__)
#include <pthread_np.h>
#endif

#include "platform/processor_count.h"

namespace {

bool restrictTo(const cpu_set_t& set) {
  return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

}  // namespace

bool pinToUsableProcessor(int index) {
  const int processor = usableProcessorNumber(index);
  if (processor < 0) return false;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(processor, &set);
  return restrictTo(set);
}

void unpinFromProcessor() {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int index = 0; index < usableProcessorCount(); ++index) {
    const int processor = usableProcessorNumber(index);
    if (processor < 0) return;
    CPU_SET(processor, &set);
  }
  restrictTo(set);
}
