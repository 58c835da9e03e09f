// The process-wide fence on other systems: none is used. FreeBSD has a membarrier of its own in
// later releases, left unused here, so that its builds need not tell releases and capability
// mode apart. Every step is refused, and the hand-off keeps a fence on each side.
#include "platform/handoff/process_fence.h"

int systemProcessFence(ProcessFenceStep step) { return noProcessFence(step); }
