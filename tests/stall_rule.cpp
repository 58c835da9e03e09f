#include "tests/stall_rule.h"

#include <algorithm>

bool stalled(std::span<const RunProgress> record, long windowSeconds) {
  if (record.empty()) return false;
  const RunProgress& end = record.back();
  // The window's start: the latest interval that ended a whole window before the last, else the
  // run's own start.
  const auto before = std::find_if(record.rbegin(), record.rend(), [&](const RunProgress& p) {
    return p.seconds <= end.seconds - windowSeconds;
  });
  if (before == record.rend() && end.seconds < windowSeconds) return false;
  const RunProgress start = before == record.rend() ? RunProgress{0, 0, 0} : *before;
  const auto window = record.last(static_cast<std::size_t>(before - record.rbegin()));
  const auto taken = [](const RunProgress& p) { return p.bytes > 0; };
  if (std::any_of(window.begin(), window.end(), taken)) return false;
  if (start.processorMs < 0 || end.processorMs < 0) return true;  // bytes alone tell
  return end.processorMs - start.processorMs < workingMsPerSecond * (end.seconds - start.seconds);
}
