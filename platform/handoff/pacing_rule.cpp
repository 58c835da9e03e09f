#include "platform/handoff/pacing_rule.h"

#include <algorithm>

PacingAdvice PacingRule::advise(const PacingWindow& window) {
  const bool first = windows_++ == 0;
  // The window after a change holds the change: the producers' start, a rest taken up, a spare
  // coming back, a leave.
  const bool settled = !first && window.active == lastActive_ && !moved_;
  lastActive_ = window.active;
  moved_ = false;
  if (first) return {};
  weighShare(window);
  if (!settled || window.items == 0) return {};
  const std::size_t count = window.active;
  const auto nanos = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(window.time).count());
  const std::uint64_t pace = nanos * 1000 / window.items + 1;  // never 0, which means unknown
  if (count < countsKept) {
    Pace& known = paces_[count];
    const std::uint64_t before = paceOf(count);
    known.picosPerItem = before == 0 ? pace : (before * paceKeep + pace) / (paceKeep + 1);
    known.measuredAt = windows_;
  }
  const bool starving = window.starvedTakes * starvedOneIn >= window.takes;
  // The count to be at: the least one known to keep within samePace of the fastest known, so
  // that a count that buys no more pace than that spins no processor for it.
  const std::size_t target = leastAsFastAsFastest();
  // Under a quota (held back within quotaLike, stopped for quotaGap), it comes down and never
  // climbs: another producer would only spend the quota. Held back beyond that (busy neighbours),
  // each producer has a processor's share of its own and a chunk waits for one that runs beside the
  // collector: it climbs while the collector starves, and rests nobody.
  const bool besideNeighbours = heldBack_ && !withinQuota_;
  const bool canClimb = !withinQuota_ && count < window.mostActive;
  const bool tryAbove = starving && (besideNeighbours || paceOf(count + 1) == 0);
  const bool tryBelow = !starving && paceOf(count - 1) == 0;
  PacingAdvice advice;
  // Climbs toward a count that is faster beyond samePace, or tries an unknown one above while
  // the collector starves: more producers can speed the collector without its starving, since a
  // sweep that finds more items full costs less for each.
  if (canClimb && (target > count || tryAbove)) {
    advice = {PacingAction::activateSpare, 0};
  } else if (count >= 2 && !besideNeighbours &&
             (withinQuota_ || (target != 0 && target < count) || tryBelow)) {
    // The producer asked must be one that runs, to take the request up within the window.
    advice = {PacingAction::askToRest, window.fewestRunningSlot};
  }
  moved_ = advice.action != PacingAction::none;
  return advice;
}

std::uint64_t PacingRule::paceOf(std::size_t count) const {
  if (count >= countsKept) return 0;
  const Pace& known = paces_[count];
  return windows_ - known.measuredAt > forgetAfter ? 0 : known.picosPerItem;
}

std::size_t PacingRule::leastAsFastAsFastest() const {
  std::uint64_t fastest = 0;
  for (std::size_t count = 1; count < countsKept; ++count) {
    const std::uint64_t pace = paceOf(count);
    if (pace != 0 && (fastest == 0 || pace < fastest)) fastest = pace;
  }
  for (std::size_t count = 1; count < countsKept && fastest != 0; ++count) {
    const std::uint64_t pace = paceOf(count);
    if (pace != 0 && pace * samePace.den <= fastest * samePace.num) return count;
  }
  return 0;
}

void PacingRule::weighShare(const PacingWindow& window) {
  const auto time = std::chrono::duration_cast<std::chrono::nanoseconds>(window.time);
  span_ += time;
  spanLongest_ = std::max(spanLongest_, time);
  spanAsked_ += time * static_cast<long long>(window.active + 1);
  // The processor time comes once a span, for every window since the last that told it.
  if (window.processorTime.count() < 0) return;
  spanUsed_ += window.processorTime;
  if (span_ < shareSpan) return;
  heldBack_ = spanUsed_ * static_cast<long long>(crowded.den) <
              spanAsked_ * static_cast<long long>(crowded.num);
  withinQuota_ = heldBack_ && spanLongest_ >= quotaGap &&
                 spanUsed_ * static_cast<long long>(quotaLike.den) <
                     span_ * static_cast<long long>(quotaLike.num);
  span_ = spanAsked_ = spanUsed_ = spanLongest_ = {};
}
