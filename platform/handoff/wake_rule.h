// How the system's scheduler places a woken thread whose processor runs another thread, which
// decides whether the collector and the active worker keep to processors of their own.
#pragma once

// What a scheduler does with a thread that wakes where another one runs.
enum class WakeRule {
  // It preempts the running thread within a tick when that one has had more than its share
  // (Linux's fair scheduler): a thread pinned to a busy processor gets it back at once.
  preemptsBusyThread,
  // It waits on that processor's queue until the running thread's slice ends, and a processor
  // that goes idle takes a waiting thread from the others (FreeBSD's ULE, between two threads
  // that it does not count as interactive).
  waitsForSlice,
};

// This system's rule.
WakeRule systemWakeRule();

// Whether, on two processors, the collector and the active worker keep to one processor each:
// only where a woken thread gets its processor back at once. Where it waits for the slice, a
// processor that the pair leaves idle takes the busy neighbour, which then holds the processor
// that the next woken one is pinned to, for a slice each time; unpinned, a woken thread goes to
// its waker's processor and costs two context switches instead.
constexpr bool keepsPairToProcessors(WakeRule rule) { return rule == WakeRule::preemptsBusyThread; }
