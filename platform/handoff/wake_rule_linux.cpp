#include "platform/handoff/wake_rule.h"

// Linux's fair scheduler preempts a running thread for a woken one that has used less than its
// share, after at most its wake-up granularity (a millisecond or so).
WakeRule systemWakeRule() { return WakeRule::preemptsBusyThread; }
