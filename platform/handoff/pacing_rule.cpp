#include "platform/handoff/pacing_rule.h"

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
  PacingAdvice advice;
  // More producers can speed the collector without its starving: a sweep that finds more items
  // full costs less for each. So a count above known to be faster is taken whether or not the
  // collector starved; an unknown one is tried only when it starved.
  const bool aboveKnown = paceOf(count + 1) != 0;
  // Held back within a processor's time or so (a quota, most likely), it comes down and never
  // climbs: another producer would only spend the quota. Held back beyond that (busy
  // neighbours), each producer has a processor's share of its own: it tries no unknown count
  // above and tries the one below though the collector starves, but still takes a count
  // measured faster, and keeps one whose count below was measured slower.
  const bool tryBelow = !starving || heldBack_;
  if (((starving && !heldBack_) || aboveKnown) && !keepsPace(count, count + 1) && !withinQuota_ &&
      count < window.mostActive) {
    advice = {PacingAction::activateSpare, 0};
  } else if (count >= 2 && (withinQuota_ || keepsPace(count - 1, count) ||
                            (paceOf(count - 1) == 0 && tryBelow))) {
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

bool PacingRule::keepsPace(std::size_t fewer, std::size_t more) const {
  const std::uint64_t slower = paceOf(fewer), faster = paceOf(more);
  return slower != 0 && faster != 0 && slower * samePace.den <= faster * samePace.num;
}

void PacingRule::weighShare(const PacingWindow& window) {
  if (window.processorTime.count() < 0) return;
  const auto time = std::chrono::duration_cast<std::chrono::nanoseconds>(window.time);
  span_ += time;
  spanAsked_ += time * static_cast<long long>(window.active + 1);
  spanUsed_ += window.processorTime;
  if (span_ < shareSpan) return;
  heldBack_ = spanUsed_ * static_cast<long long>(crowded.den) <
              spanAsked_ * static_cast<long long>(crowded.num);
  withinQuota_ = heldBack_ && spanUsed_ * static_cast<long long>(quotaLike.den) <
                                  span_ * static_cast<long long>(quotaLike.num);
  span_ = spanAsked_ = spanUsed_ = {};
}
