#include "platform/handoff/process_fence.h"

#include <cerrno>
#include <cstdlib>

int noProcessFence(ProcessFenceStep) { return ENOSYS; }

bool enrollProcessFence(ProcessFenceCall call) {
  return call(ProcessFenceStep::enroll) == 0 && call(ProcessFenceStep::fence) == 0;
}

bool processFenceReady() {
  static const bool ready = enrollProcessFence(systemProcessFence);
  return ready;
}

void processFence() {
  // A fence that did not happen would let a sleeper miss its wake for good: never go on.
  if (systemProcessFence(ProcessFenceStep::fence) != 0) std::abort();
}
