// When a run that owes its reader bytes has stalled, rather than being slow. quorvel writes its
// whole reply at the end, so a long run's reader sees nothing for most of it: bytes alone cannot
// tell a slow run from a stopped one, and its processor time can.
#pragma once

#include <span>

#include "tests/process_runner.h"

// The processor time a run must gain in each second of the window, to count as working: a
// hundredth of one processor, in milliseconds. One whose threads all sleep (a wake lost, say)
// gains next to nothing; one that works gains far more however busy the machine: 195 ms a second
// in an emulated FreeBSD/i386 guest at a host load of 44.
inline constexpr long workingMsPerSecond = 10;

// Whether `record` (the intervals in turn, the latest last, from a start at 0 s with no processor
// time) shows a stall at its end: over the last `windowSeconds` or more, no byte was taken and
// less than workingMsPerSecond was gained, or, where the processor time cannot be told, no byte
// was taken. A record shorter than the window is no stall.
bool stalled(std::span<const RunProgress> record, long windowSeconds);
