// The process-wide fence where there is none to be had (FreeBSD): every step is refused, so the
// hand-off keeps a fence on each side.
#include "platform/handoff/process_fence.h"

int systemProcessFence(ProcessFenceStep step) { return noProcessFence(step); }
