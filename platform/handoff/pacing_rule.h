// How many producers of the hand-off queue draw: a rule that its consumer consults after every
// window of items. It only advises. The queue is correct whatever it answers; the answers only
// decide how many processors spin, and how fast items come.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

// What the consumer saw in one window of items.
struct PacingWindow {
  std::chrono::steady_clock::duration time{};  // how long the window took
  std::size_t takes = 0;                       // calls of take() in it
  std::size_t starvedTakes = 0;                // of those, the calls whose first sweep was empty
  std::size_t items = 0;                       // items taken in it
  std::size_t active = 0;                      // producers active at its end
  std::size_t mostActive = 0;                  // the most that may be active
  std::size_t fewestSlot = 0;                  // the active producer with the fewest items in it
  std::size_t fewestItems = 0;                 // that producer's items
  // Of the active producers that handed over any, the one with the fewest items: one that
  // handed over nothing in a whole window (not started yet, preempted, throttled) may not take
  // up a request to rest before the request lapses.
  std::size_t fewestRunningSlot = 0;
  // The processor time that the whole process used since the last window at which it was read,
  // this window included; negative where this one tells none: it is read only once a
  // shareSpan, the first reading and one after a failed reading tell nothing, or the system
  // does not tell.
  std::chrono::nanoseconds processorTime{-1};
};

// Counts the producers for which isActive(slot) holds into window.active, and names the fewest
// and the fewest running among them by their items in the window, itemsBySlot[slot].
template <typename IsActive>
void countProducers(PacingWindow& window, const std::uint32_t* itemsBySlot, std::size_t slots,
                    IsActive&& isActive) {
  bool seenActive = false, seenRunning = false;
  std::size_t fewestRunning = 0;
  for (std::size_t k = 0; k < slots; ++k) {
    if (!isActive(k)) continue;
    ++window.active;
    const std::size_t items = itemsBySlot[k];
    if (!seenActive || items < window.fewestItems) {
      window.fewestSlot = k;
      window.fewestItems = items;
      seenActive = true;
    }
    if (items != 0 && (!seenRunning || items < fewestRunning)) {
      window.fewestRunningSlot = k;
      fewestRunning = items;
      seenRunning = true;
    }
  }
  if (!seenRunning) window.fewestRunningSlot = window.fewestSlot;
}

// What the consumer should do for the next window.
enum class PacingAction { none, activateSpare, askToRest };

// The rule's answer: an action, and with askToRest the slot of the producer asked.
struct PacingAdvice {
  PacingAction action = PacingAction::none;
  std::size_t slot = 0;
};

// A ratio of two whole numbers, so that the thresholds need no floating point.
struct PacingRatio {
  std::uint64_t num, den;
};

// Keeps the collector at its pace with as few producers spinning as that takes, since every
// active producer spins a processor for the whole hand-off: its processor time counts as much
// as the wall. It measures the pace, the time per item, of each count k of active producers;
// its target is the least count whose pace is within samePace of the fastest it knows. It moves
// k by one:
//   climbs       the target is above k; or the collector starved (one take in starvedOneIn
//                waited) and k + 1 is unknown or the process was held back by busy
//                neighbours; and the process was not under a quota, and fewer than the most
//                are active
//   comes down   under a quota; or, not held back at all, the target is below k, or k - 1 is
//                unknown and the collector did not starve. Beside busy neighbours, never.
//                Never below one.
// Held back, the process is under a quota where it got under quotaLike processors' time and a
// window of the span took quotaGap or longer, and beside busy neighbours otherwise.
// A count's pace is a moving average, paceKeep parts of the old to one of the window's. The
// window right after a change (of the rule's making or not) holds the change itself, so it is
// neither measured nor decided on: every step is measured before the next. A pace not measured
// for forgetAfter windows is forgotten, so that the rule tries that count again as the host
// moves. "Held back" is weighed over spans of windows shareSpan long: the process's processor
// time against what its active producers and the collector would use running all through. The
// first window holds the producers' start, so it only starts the clock.
//
// Why no sequence of windows rests every producer while the collector waits. Each pair names
// what the rule does and what the queue (platform/handoff/handoff_queue.h) does against it.
// [N1] one rest at a time
//   rule   askToRest names one slot, and only after a window that counted two or more active
//   queue  restRequest_ holds that one slot, rewritten after every window: one not taken up
//          lapses. A producer turns spare only at its own put, when it is the slot named.
//   so     from the rule's side, one window rests at most one producer, never the last counted.
// [N2] a count that is out of date
//   rule   the count is a snapshot: a leave may follow it, and the one producer asked may then
//          be the last active one
//   queue  [R]: the rester writes its role spare (R1) before it publishes (R2); the collector
//          that takes that item (R3) reads the roles (R4) before it sleeps, finds fewer than the
//          most active, and makes a spare active rather than sleep
//   so     the collector sleeps only with a producer active that has not published yet, or with
//          every producer gone (then take() returns).
// [N3] climbing
//   rule   activateSpare only below window.mostActive
//   queue  acts on it only below the most as well, so the bound on active producers holds
// tests/model/handoff_queue.pml lets the consumer ask any slot to rest, or wake a spare, after
// any take: every sequence of advice this rule can give, up to the model's steps, and no run of
// it ends with the consumer waiting on producers that all rest.
class PacingRule {
 public:
  // Items in a window: a few hundred microseconds of hand-offs, long against a clock read.
  static constexpr std::size_t defaultWindow = 4096;

  // How long a span of windows the process's processor time is weighed over: long against a
  // scheduler tick (1 to 10 ms), since Linux adds a running thread's time to the process's
  // clock only at its processor's tick, so that one window's figure is off by up to a tick for
  // each thread.
  static constexpr std::chrono::milliseconds shareSpan{32};

  // One take in starvedOneIn whose first sweep was empty means the collector waits for items
  // often: producers are short. Below that, producers arrive in bursts, takes that find none
  // between takes that find several, and another producer measured no faster.
  static constexpr std::size_t starvedOneIn = 8;

  // Two paces within samePace of each other (the faster times it) are the same pace: one window
  // of a count differs from the next by 3% on average (measured on a 15-processor VM), and a
  // producer that buys less than that spins a whole processor for it.
  static constexpr PacingRatio samePace{104, 100};

  // A count's pace: paceKeep parts of what was known to one of the window's. One odd window (a
  // tick, a producer preempted) moves it by one part in paceKeep + 1, so it does not decide
  // alone; a lasting move of the host shows within a few windows.
  static constexpr std::uint64_t paceKeep = 3;

  // A pace not measured for forgetAfter windows (some milliseconds) is forgotten, so the count is
  // tried again: round trips between processors move within minutes. Trying costs one or two
  // windows at a slower count in every forgetAfter, a few per cent of the run at worst.
  static constexpr std::size_t forgetAfter = 48;

  // Counts below countsKept have their pace kept; from there up, a count is always unknown, so
  // the rule comes down through them while the collector does not starve.
  static constexpr std::size_t countsKept = 64;

  // A process that got under `crowded` of the processor time its active producers and the
  // collector would use was held back: a CPU quota throttled it, or other work shares its
  // processors. Under a quota another producer would only wait too and spend it. Beside busy
  // neighbours each producer waits for a processor of its own, a chunk moves only while one of
  // them runs beside the collector, and the windows' paces depend on which of them the
  // scheduler happens to run: so a starving collector gets one more producer, however the
  // paces read, and none rests.
  static constexpr PacingRatio crowded{3, 4};

  // A process held back that got under quotaLike of one processor's time over a span is taken
  // to be under a quota (the cgroup's cap is the process's, however many threads ask), not
  // beside busy neighbours, where each of its running threads gets a share of a processor of its
  // own: three of them beside a loop each already get one and a half. A quota of more than that
  // reads as neighbours.
  static constexpr PacingRatio quotaLike{5, 4};

  // A quota stops every thread at once for the rest of its period once the period's time is
  // spent: with the usual period of a tenth of a second and quotaLike processors' time for three
  // threads or more, for 58 ms or longer, and a window holds that whole stop. Busy neighbours
  // take a thread's processor in scheduler slices of a few milliseconds: beside two busy loops a
  // processor, no window of 10^8 characters took 25 ms (measured on a 15-processor VM), though
  // three threads there get one processor's time as under a quota of one; beside three loops a
  // processor, one or two spans in twenty had one of quotaGap. So a span is read as under a quota
  // only where one of its windows took quotaGap or longer. A quota whose period is shorter than
  // quotaGap (cpu.cfs_period_us of 10 ms, say) never stops a thread that long, reads as neighbours,
  // and keeps every producer drawing within it: 10^7 then took 1.25-1.38 times the wall of a rule
  // that came down (measured on the same VM).
  static constexpr std::chrono::milliseconds quotaGap{40};

  // The advice after `window`; remembers its pace.
  PacingAdvice advise(const PacingWindow& window);

 private:
  // What is known of one count's pace.
  struct Pace {
    std::uint64_t picosPerItem = 0;  // the moving average; 0 while unknown
    std::size_t measuredAt = 0;      // the window that last measured it
  };

  // Adds `window` to the span of windows; at its end, the first window that tells the processor
  // time once shareSpan has passed, decides whether the process was held back.
  void weighShare(const PacingWindow& window);
  // The known pace of `count` in picoseconds per item, or 0 where it is unknown or forgotten.
  std::uint64_t paceOf(std::size_t count) const;
  // The least count whose known pace is within samePace of the fastest known one; 0 while none
  // is known.
  std::size_t leastAsFastAsFastest() const;

  std::array<Pace, countsKept> paces_{};
  std::chrono::nanoseconds span_{}, spanAsked_{}, spanUsed_{};  // the span so far
  std::chrono::nanoseconds spanLongest_{};                      // its longest window
  bool heldBack_ = false;       // whether the last whole span got under `crowded` of what it asked
  bool withinQuota_ = false;    // and under a quota: within `quotaLike`, a window of quotaGap
  std::size_t windows_ = 0;     // windows seen
  std::size_t lastActive_ = 0;  // the active producers at the end of the last window
  bool moved_ = false;          // whether the last advice was to change the count
};
