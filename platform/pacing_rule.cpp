#include "platform/pacing_rule.h"

namespace {

// A ratio of two whole numbers, so that the thresholds need no floating point.
struct Ratio {
  std::size_t num, den;
};

// One take in 8 whose first sweep was empty means the consumer waits for items often: producers
// are short. Below that, producers arrive in bursts, takes that find none between takes that
// find several; another producer then only adds a line to every sweep, and the windows measured
// no faster for it.
constexpr std::size_t starvedOneIn = 8;
// Starving wakes a spare only once it has lasted six windows in a row, two or three
// milliseconds: about a scheduler's time slice. Starving shorter than that is as often a
// producer preempted for a slice, which a spare does not help, as one producer too few; and
// waking at once made the count step up and down every window at the knee.
constexpr std::size_t starvedWindowsToWake = 6;
// Takes that collect two items or more on average find chunks waiting for the collector: more
// producers draw than it can serve, and one fewer keeps its pace. Each spins a processor for a
// cross-core round trip a chunk, so the surplus costs processor time and buys nothing.
constexpr std::size_t surplusItemsPerTake = 2;
// A window within 11/10 of the best is at pace: the producers keep up without the one asked.
constexpr Ratio atPace{11, 10};
// At pace, a producer with under 7/10 of an even share lags the others: its processor is far
// or shared, and the rest make up for it.
constexpr Ratio lagsAtPace{7, 10};
// At any pace, a producer with under 1/8 of an even share hardly runs: it is preempted.
constexpr Ratio lagsAlways{1, 8};
// Every active producer and the collector run all through a window, drawing or spinning. A
// process that got under 3/4 of that processor time was held back: a CPU quota throttled it,
// or other work shares its processors. Then the collector starves because its producers wait
// for a processor, not because they are too few, and another one would only wait too and spend
// the quota.
constexpr Ratio crowded{3, 4};

// Whether `a` < ratio × `b`.
constexpr bool under(std::size_t a, Ratio ratio, std::size_t b) {
  return a * ratio.den < ratio.num * b;
}

// Whether `a` > ratio × `b`, for durations.
constexpr bool over(std::chrono::steady_clock::duration a, Ratio ratio,
                    std::chrono::steady_clock::duration b) {
  return a * static_cast<long long>(ratio.den) > b * static_cast<long long>(ratio.num);
}

}  // namespace

PacingAdvice PacingRule::advise(const PacingWindow& window) {
  if (windows_++ == 0) return {};
  if (windows_ == 2 || window.time < best_) best_ = window.time;
  weighShare(window);
  // Starving is the one sign that more producers would help: a slow window alone is as often
  // the collector's own (a shared processor, the host), and more producers only slow it.
  if (window.starvedTakes * starvedOneIn >= window.takes) {
    if (++starvedWindows_ >= starvedWindowsToWake && window.active < window.mostActive &&
        !heldBack_) {
      starvedWindows_ = 0;
      return {PacingAction::activateSpare, 0};
    }
    return {};
  }
  starvedWindows_ = 0;
  if (window.active < 2) return {};
  // The fewest items as a share of an even split among the active producers.
  const std::size_t share = window.fewestItems * window.active;
  const bool paced = !over(window.time, atPace, best_);
  const bool surplus = window.items >= surplusItemsPerTake * window.takes;
  if (under(share, lagsAlways, window.items) || (paced && under(share, lagsAtPace, window.items))) {
    return {PacingAction::askToRest, window.fewestSlot};
  }
  // A surplus is for now: the producer asked must be one that runs, to rest within the window.
  if (surplus) return {PacingAction::askToRest, window.fewestRunningSlot};
  return {};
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
  span_ = spanAsked_ = spanUsed_ = {};
}
