// Whether a thread gets its processor to itself: a rule for the collector, which every worker
// waits on, so that a processor it shares with other work halves the whole program's pace.
#pragma once

#include <chrono>

// After each span of wall time, given the processor time the thread got in it:
//   got under 3/4 of the span   shared: leave the processor; when the span before was shared
//                               too, moving did not help (every processor busy), so the next
//                               span is twice as long, up to `longestSpan`
//   otherwise                   not shared: stay; the next span is `firstSpan` again
//   time unknown                stay
// The caller moves the thread; the scheduler then keeps it where it has a processor of its own.
class ProcessorShareRule {
 public:
  // Long against a clock read and a scheduler tick, short against a run: a run of ten million
  // characters takes about 60 ms, and a shared processor there costs it half its pace.
  static constexpr std::chrono::milliseconds firstSpan{5};
  // On a machine busy everywhere, a move every 80 ms costs nothing that shows.
  static constexpr std::chrono::milliseconds longestSpan{80};

  // How long the span now being timed is.
  std::chrono::nanoseconds span() const { return span_; }

  // After a span of `wall` in which the thread ran for `ran` (negative: unknown): whether it
  // should leave its processor.
  bool shouldLeave(std::chrono::nanoseconds wall, std::chrono::nanoseconds ran);

 private:
  std::chrono::nanoseconds span_ = firstSpan;
  bool lastShared_ = false;  // whether the span before was shared
};
