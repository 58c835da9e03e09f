/*
 * Checks the pacing rule against tables of cases, with made-up times and counts instead of threads
 * and a clock. Small helpers build a plain window and change a field or two of it, so that a case
 * shows just what matters to it. One test feeds a case's windows in order to a rule of its own and
 * compares the advice after the last. The other gives countProducers item counts by slot and
 * compares the window fields it fills in.
 */
#include "platform/pacing_rule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using std::chrono::microseconds;

// A window of 4096 items in 4096 takes, none starved, from 4 of at most 7 active producers, the
// fewest of which (slot 2, running) handed over an even share; `change` adjusts it.
PacingWindow window(int timeMicroseconds, void (*change)(PacingWindow&) = nullptr) {
  // Filled by position, so the values must keep the order of PacingWindow's fields. The even share
  // is 4096 items / 4 active = 1024, the number given for the fewest. No processor time is given,
  // which the cases treat as unknown.
  PacingWindow w{microseconds(timeMicroseconds), 4096, 0, 4096, 4, 7, 2, 1024, 2};
  // A plain function pointer takes only a lambda that captures nothing, so a case has to write its
  // numbers inside the lambda.
  if (change != nullptr) change(w);
  return w;
}

// The windows `first`, then `count` copies of `then`.
std::vector<PacingWindow> windows(std::vector<PacingWindow> first, int count, PacingWindow then) {
  // `first` is this function's own copy, so it can grow here and calls can nest: one window, then
  // 6, then 5 more give a list of 12.
  first.insert(first.end(), static_cast<std::size_t>(count), then);
  return first;
}

// A window of one take in 8 starved.
PacingWindow starved(void (*change)(PacingWindow&) = nullptr) {
  // 512 of 4096 takes is exactly one in 8, the least that counts as starved. `change` runs
  // afterwards and can replace the 512, as the cases with 1000 takes do.
  PacingWindow w = window(100, [](PacingWindow& x) { x.starvedTakes = 512; });
  if (change != nullptr) change(w);
  return w;
}

// A 40 ms window, a span of its own, in which the process used `usedMilliseconds` of processor
// time; its 4 active producers and the collector would use 200 ms running all through.
PacingWindow span(long usedMilliseconds) {
  // Four producers and the collector make 5 threads, and 5 * 40 ms is the 200 ms. Three quarters
  // of that is 150 ms, the border between the cases with 149 and 150.
  PacingWindow w = window(40000);
  // Set here and not through `change`, since a lambda that used usedMilliseconds would have to
  // capture it.
  w.processorTime = std::chrono::milliseconds(usedMilliseconds);
  return w;
}

struct Case {
  std::string what;
  std::vector<PacingWindow> windows;  // given in turn to a new rule
  PacingAction action;                // the advice after the last
  std::size_t slot = 0;               // with askToRest
};

// The first window of a list only starts the clock, so a case that needs six starved windows in a
// row has seven entries.
TEST(PacingRule, AdvisesFromTheWindowsItSaw) {
  // Several cases come in pairs around a border. With an even share of 1024, 7/10 is 716.8, so 716
  // rests and 717 stays; 1/8 is 128, so 127 rests and 128 stays. 4096 items in 2048 takes are two
  // a take, and 2049 takes fall just under. With a best time of 100, 110 is still at pace and 111
  // is not.
  const Case cases[] = {
      {"the first window only starts the clock",
       {window(900, [](PacingWindow& w) { w.starvedTakes = 4096, w.fewestItems = 0; })},
       PacingAction::none},
      {"an even window of single takes", {window(100), window(100)}, PacingAction::none},
      {"six windows in a row of one take in 8 starved: a spare is made active",
       windows({window(100)}, 6, starved()), PacingAction::activateSpare},
      {"five starved windows wake nobody", windows({window(100)}, 5, starved()),
       PacingAction::none},
      {"fewer starved than one in 8 do not count",
       windows({window(100)}, 6, window(100, [](PacingWindow& w) { w.starvedTakes = 511; })),
       PacingAction::none},
      {"a window that does not starve starts the count again",
       windows({window(100), starved(), starved(), starved(), window(100)}, 5, starved()),
       PacingAction::none},
      {"the count starts again after a wake",
       windows(windows({window(100)}, 6, starved()), 5, starved()), PacingAction::none},
      {"starved with the most already active",
       windows({window(100)}, 6, starved([](PacingWindow& w) { w.active = 7; })),
       PacingAction::none},
      {"a span held back under 3/4 of its processors wakes nobody",
       windows({window(100), span(149)}, 6, starved()), PacingAction::none},
      {"a span with 3/4 of its processors wakes as before",
       windows({window(100), span(150)}, 6, starved()), PacingAction::activateSpare},
      {"the next span that gets its processors wakes again",
       windows({window(100), span(10), span(190)}, 6, starved()), PacingAction::activateSpare},
      {"windows shorter than a span are not weighed on their own",
       windows({window(100)}, 6, starved([](PacingWindow& w) { w.processorTime = {}; })),
       PacingAction::activateSpare},
      {"an unknown processor time never holds back",
       windows({window(100), window(40000)}, 6, starved()), PacingAction::activateSpare},
      {"a slow window without starving wakes nobody",
       {window(100), window(100), window(300)},
       PacingAction::none},
      {"two items a take: chunks wait, the fewest running rests",
       {window(100),
        window(100,
               [](PacingWindow& w) { w.takes = 2048, w.fewestSlot = 5, w.fewestRunningSlot = 6; })},
       PacingAction::askToRest,
       6},
      {"under two items a take: nobody rests",
       {window(100), window(100, [](PacingWindow& w) { w.takes = 2049; })},
       PacingAction::none},
      {"chunks waiting rest one even off pace",
       {window(100), window(100), window(400, [](PacingWindow& w) { w.takes = 1000; })},
       PacingAction::askToRest,
       2},
      {"starving comes before a surplus", windows({window(100)}, 6, starved([](PacingWindow& w) {
                                                    // 4096 items in 1000 takes are over four a take,
                                                    // enough for a rest, while 125 of 1000 is one in 8,
                                                    // enough to starve. Both hold at once, so the case
                                                    // shows which goes first.
                                                    w.takes = 1000, w.starvedTakes = 125;
                                                  })),
       PacingAction::activateSpare},
      {"starving holds off a rest before it wakes a spare",
       {window(100), starved([](PacingWindow& w) { w.takes = 1000, w.starvedTakes = 125; })},
       PacingAction::none},
      {"at pace, under 7/10 of an even share rests",
       {window(100), window(100), window(110, [](PacingWindow& w) { w.fewestItems = 716; })},
       PacingAction::askToRest,
       2},
      {"at pace, 7/10 of an even share stays",
       {window(100), window(100), window(110, [](PacingWindow& w) { w.fewestItems = 717; })},
       PacingAction::none},
      {"off pace, under 7/10 of an even share stays",
       {window(100), window(100), window(111, [](PacingWindow& w) { w.fewestItems = 700; })},
       PacingAction::none},
      {"a faster window is the new best",
       {window(100), window(100), window(50),
        window(56, [](PacingWindow& w) { w.fewestItems = 700; })},
       PacingAction::none},
      {"the first window is never the best",
       {window(10), window(100), window(110, [](PacingWindow& w) { w.fewestItems = 700; })},
       PacingAction::askToRest,
       2},
      {"off pace, under 1/8 of an even share rests",
       {window(100), window(100),
        window(300, [](PacingWindow& w) { w.fewestItems = 127, w.fewestSlot = 5; })},
       PacingAction::askToRest,
       5},
      {"off pace, 1/8 of an even share stays",
       {window(100), window(100), window(300, [](PacingWindow& w) { w.fewestItems = 128; })},
       PacingAction::none},
      {"one active producer is never asked to rest",
       {window(100),
        window(100, [](PacingWindow& w) { w.active = 1, w.takes = 100, w.fewestItems = 0; })},
       PacingAction::none},
  };
  for (const Case& c : cases) {
    // A rule remembers earlier windows, such as the run of starved ones and the best time, so a
    // new one for each case keeps the cases independent.
    PacingRule rule;
    PacingAdvice advice;
    // Each advice replaces the one before, so what the rule says on the way is not checked.
    for (const PacingWindow& w : c.windows) advice = rule.advise(w);
    EXPECT_EQ(advice.action, c.action) << c.what;
    // The slot means something only with a rest; the other cases leave c.slot at its default 0.
    if (c.action == PacingAction::askToRest) {
      EXPECT_EQ(advice.slot, c.slot) << c.what;
    }
  }
}

TEST(PacingRule, CountsTheActiveAndNamesTheFewestAndTheFewestRunning) {
  struct Count {
    std::string what;
    std::vector<std::uint32_t> items;  // by slot
    std::vector<bool> active;          // by slot
    std::size_t countedActive, fewestSlot, fewestItems, fewestRunningSlot;
  };
  // In the second case slot 1 has the least, 3, but is not active, so slot 0 with 5 is expected.
  // In the third, slot 0 is the fewest with 0 items and slot 2, with 2, the fewest running.
  const Count cases[] = {
      {"the fewest of the active", {5, 3, 9}, {true, true, true}, 3, 1, 3, 1},
      {"a spare is not counted", {5, 3, 9}, {true, false, true}, 2, 0, 5, 0},
      {"one that handed over nothing is the fewest, not the fewest running",
       {0, 4, 2},
       {true, true, true},
       3,
       0,
       0,
       2},
      {"the first of equals", {7, 7}, {true, true}, 2, 0, 7, 0},
      {"none running: the fewest", {0, 0}, {false, true}, 1, 1, 0, 1},
  };
  for (const Count& c : cases) {
    PacingWindow window;
    // The predicate is given a slot number, not an item count. The cast makes a plain bool of the
    // vector<bool> element, which may be a proxy object.
    countProducers(window, c.items.data(), c.items.size(),
                   [&c](std::size_t k) { return static_cast<bool>(c.active[k]); });
    EXPECT_EQ(window.active, c.countedActive) << c.what;
    EXPECT_EQ(window.fewestSlot, c.fewestSlot) << c.what;
    EXPECT_EQ(window.fewestItems, c.fewestItems) << c.what;
    EXPECT_EQ(window.fewestRunningSlot, c.fewestRunningSlot) << c.what;
  }
}

}  // namespace
