#include "platform/processor_share_rule.h"

#include <algorithm>

namespace {

// A thread that got under 3/4 of the wall time shares its processor: a neighbour with as much
// claim takes about half, and noise (an interrupt, a page fault) far less than a quarter.
constexpr long long sharedBelowNum = 3, sharedBelowDen = 4;

}  // namespace

bool ProcessorShareRule::shouldLeave(std::chrono::nanoseconds wall, std::chrono::nanoseconds ran) {
  if (ran.count() < 0 || wall.count() <= 0) return false;
  const bool shared = ran * sharedBelowDen < wall * sharedBelowNum;
  if (!shared) {
    span_ = firstSpan;
  } else if (lastShared_) {
    span_ = std::min<std::chrono::nanoseconds>(span_ * 2, longestSpan);
  }
  lastShared_ = shared;
  return shared;
}
