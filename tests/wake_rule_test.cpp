// Whether the collector and the active worker keep to processors of their own on two
// processors, tried against a small scheduler of two processors and one busy loop that follows
// each wake rule: the pair hands over, each side running its part and then sleeping until the
// other has run its, as every hand-off does where neither side spins.
#include "platform/handoff/wake_rule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace {

// A scheduler's slice, in microseconds: ULE's default is 12 ticks of its 127 Hz clock.
constexpr double slice = 94000;
// What one side's part of a hand-off takes, in microseconds: the worker's draw of 16 characters
// and its publish, the collector's take. Only their order of size matters.
constexpr std::array<double, 2> part{4, 1};  // the worker's, the collector's
// A context switch, in microseconds.
constexpr double contextSwitch = 3;
// The span simulated, in microseconds: ten slices.
constexpr double span = 10 * slice;

// The hand-offs that the pair completes in `span` beside one busy loop on two processors, when
// a woken thread is placed by `rule` and the pair keeps to processors 0 and 1 when `pinned`.
// A woken thread that is not pinned goes to its waker's processor, which is about to be free
// (Linux's wake-affine placement; ULE's pickcpu_local when no processor is idle), so it never
// meets the loop. A pinned one whose processor runs the loop either preempts it (the loop then
// waits there, and the processor that the sleeper left takes it) or waits until the loop's slice
// ends (then the loop, waiting on that processor's queue, is taken by the idle one).
long handOffsBesideBusyLoop(WakeRule rule, bool pinned) {
  int loopProcessor = 0;
  double loopSliceStart = 0;
  std::array<int, 2> processorOf{1, 0};  // where each side last ran
  double now = 0;
  long handOffs = 0;
  for (int side = 0; now < span; side ^= 1) {
    const int processor = pinned ? 1 - side : processorOf[side ^ 1];
    if (processor == loopProcessor) {
      if (rule == WakeRule::waitsForSlice) now = std::max(now, loopSliceStart + slice);
      now += contextSwitch;
      loopProcessor = 1 - processor;
      loopSliceStart = now;
    }
    if (processor != processorOf[side]) now += contextSwitch;
    now += part[side];
    processorOf[side] = processor;
    handOffs += side;  // a hand-off ends with the collector's take
  }
  return handOffs;
}

// The hand-offs the pair completes in `span` with no busy loop: each part and two switches.
constexpr double quietHandOffs = span / (part[0] + part[1] + 2 * contextSwitch);

TEST(WakeRule, APinnedPairWaitsASliceForEachPartWhereAWakeWaitsForTheSlice) {
  // The loop is taken by whichever processor the pair's sleeper leaves, which is where the next
  // woken one is pinned: every part waits out a slice, and the run nearly stops.
  EXPECT_LE(handOffsBesideBusyLoop(WakeRule::waitsForSlice, true), 10);
  EXPECT_GE(handOffsBesideBusyLoop(WakeRule::preemptsBusyThread, true), quietHandOffs / 2);
}

TEST(WakeRule, TheChoiceOfPinningNeverLetsABusyLoopHoldUpThePair) {
  for (const WakeRule rule : {WakeRule::preemptsBusyThread, WakeRule::waitsForSlice}) {
    SCOPED_TRACE(static_cast<int>(rule));
    EXPECT_GE(handOffsBesideBusyLoop(rule, keepsPairToProcessors(rule)), quietHandOffs / 2);
  }
}

}  // namespace
