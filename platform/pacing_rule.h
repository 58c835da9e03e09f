// How many producers of the hand-off queue draw: a rule that its consumer consults after every
// window of items. It only advises. The queue is correct whatever it answers; the answers only
// decide how many processors spin, and how fast items come.
#pragma once

#include <chrono>
#include <cstddef>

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
};

// What the consumer should do for the next window.
enum class PacingAction { none, activateSpare, askToRest };

// The rule's answer: an action, and with askToRest the slot of the producer asked.
struct PacingAdvice {
  PacingAction action = PacingAction::none;
  std::size_t slot = 0;
};

// Keeps the collector at its pace with as few producers spinning as that takes: the knee,
// beyond which another producer only spins. After each window:
// - starved (the collector waited for items): make a spare active;
// - otherwise, with two or more active, ask the active producer with the fewest items to rest
//   if chunks wait for the collector (more draw than it can serve), or if that producer adds
//   little (a far or preempted one costs a processor for a small share).
// Near the knee it rests one and wakes one in turn, a step of one either way. The first window
// holds the producers' start, so it only starts the clock.
class PacingRule {
 public:
  // Items in a window: a few hundred microseconds of hand-offs, long against a clock read.
  static constexpr std::size_t defaultWindow = 4096;

  // The advice after `window`; remembers its pace.
  PacingAdvice advise(const PacingWindow& window);

 private:
  std::size_t windows_ = 0;                     // windows seen
  std::chrono::steady_clock::duration best_{};  // the fastest window after the first
};
