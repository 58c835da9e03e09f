// How many producers of the hand-off queue draw: a rule that its consumer consults after every
// window of items. It only advises. The queue is correct whatever it answers; the answers only
// decide how many processors spin, and how fast items come.
#pragma once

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
  // The processor time that the whole process used in it; negative where the system does not
  // tell.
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

// Keeps the collector at its pace with as few producers spinning as that takes: the knee,
// beyond which another producer only spins. After each window:
//   starved        one take in 8 or more waited for items
//                  six windows in a row, the process not held back: make a spare active
//                  fewer, or held back (a quota, a crowded machine): nothing, no rest either
//   surplus        takes average two items or more: chunks wait, ask the fewest running to rest
//   lagging        the fewest hands over under 1/8 of an even share, or under 7/10 at pace:
//                  its processor is far, shared or preempted; ask it to rest
//   otherwise      nothing
// "Held back" is weighed over spans of windows 32 ms long: the process's processor time
// against what its active producers and the collector would use running all through. The rule
// rests at once and wakes slowly: a rest costs a little pace at worst, and a producer too many
// spins for nothing. The first window holds the producers' start, so it only starts the clock.
class PacingRule {
 public:
  // Items in a window: a few hundred microseconds of hand-offs, long against a clock read.
  static constexpr std::size_t defaultWindow = 4096;

  // How long a span of windows the process's processor time is weighed over: long against a
  // scheduler tick (1 to 10 ms), since Linux adds a running thread's time to the process's
  // clock only at its processor's tick, so that one window's figure is off by up to a tick for
  // each thread.
  static constexpr std::chrono::milliseconds shareSpan{32};

  // The advice after `window`; remembers its pace.
  PacingAdvice advise(const PacingWindow& window);

 private:
  // Adds `window` to the span of windows; at its end, decides whether the process was held back.
  void weighShare(const PacingWindow& window);

  std::chrono::nanoseconds span_{}, spanAsked_{}, spanUsed_{};  // the span so far
  std::size_t starvedWindows_ = 0;                              // starved windows in a row
  bool heldBack_ = false;    // whether the last whole span got under `crowded` of what it asked
  std::size_t windows_ = 0;  // windows seen
  std::chrono::steady_clock::duration best_{};  // the fastest window after the first
};
