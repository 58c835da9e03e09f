#include "platform/handoff/wake_rule.h"

// FreeBSD's ULE preempts a running timeshare thread only for a woken one above its preemption
// threshold (kernel priorities) or for an interactive one beside a batch one
// (sched_shouldpreempt in sys/kern/sched_ule.c). A thread that sleeps in spans shorter than a
// tick earns no sleep time there (sched_wakeup), so the workers and the collector count as batch,
// and a woken one waits for the running thread's slice to end.
WakeRule systemWakeRule() { return WakeRule::waitsForSlice; }
