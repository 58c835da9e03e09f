#include "platform/pacing_rule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using std::chrono::microseconds;

// A window of 4096 items in 4096 takes, none starved, from 4 of at most 7 active producers, the
// fewest of which (slot 2) handed over an even share; `change` adjusts it.
PacingWindow window(int timeMicroseconds, void (*change)(PacingWindow&) = nullptr) {
  PacingWindow w{microseconds(timeMicroseconds), 4096, 0, 4096, 4, 7, 2, 1024};
  if (change != nullptr) change(w);
  return w;
}

struct Case {
  std::string what;
  std::vector<PacingWindow> windows;  // given in turn to a new rule
  PacingAction action;                // the advice after the last
  std::size_t slot = 0;               // with askToRest
};

TEST(PacingRule, AdvisesFromTheWindowsItSaw) {
  const Case cases[] = {
      {"the first window only starts the clock",
       {window(900, [](PacingWindow& w) { w.starvedTakes = 4096, w.fewestItems = 0; })},
       PacingAction::none},
      {"an even window of single takes", {window(100), window(100)}, PacingAction::none},
      {"one take in 32 starved: a spare is made active",
       {window(100), window(100, [](PacingWindow& w) { w.starvedTakes = 128; })},
       PacingAction::activateSpare},
      {"fewer starved than one in 32",
       {window(100), window(100, [](PacingWindow& w) { w.starvedTakes = 127; })},
       PacingAction::none},
      {"starved with the most already active",
       {window(100), window(100, [](PacingWindow& w) { w.starvedTakes = 128, w.active = 7; })},
       PacingAction::none},
      {"a slow window without starving wakes nobody",
       {window(100), window(100), window(300)},
       PacingAction::none},
      {"two items a take: chunks wait, the fewest rests",
       {window(100), window(100, [](PacingWindow& w) { w.takes = 2048, w.fewestSlot = 6; })},
       PacingAction::askToRest,
       6},
      {"under two items a take: nobody rests",
       {window(100), window(100, [](PacingWindow& w) { w.takes = 2049; })},
       PacingAction::none},
      {"chunks waiting rest one even off pace",
       {window(100), window(100), window(400, [](PacingWindow& w) { w.takes = 1000; })},
       PacingAction::askToRest,
       2},
      {"starving comes before a surplus",
       {window(100), window(100, [](PacingWindow& w) { w.takes = 1000, w.starvedTakes = 40; })},
       PacingAction::activateSpare},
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
    PacingRule rule;
    PacingAdvice advice;
    for (const PacingWindow& w : c.windows) advice = rule.advise(w);
    EXPECT_EQ(advice.action, c.action) << c.what;
    if (c.action == PacingAction::askToRest) {
      EXPECT_EQ(advice.slot, c.slot) << c.what;
    }
  }
}

}  // namespace
