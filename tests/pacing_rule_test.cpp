#include "platform/pacing_rule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using std::chrono::microseconds;

// A window of 4096 items and 100 takes, none starved, from 4 of at most 7 active producers, the
// fewest of which (slot 2) handed over an even share; `change` adjusts it.
PacingWindow window(int timeMicroseconds, void (*change)(PacingWindow&) = nullptr) {
  PacingWindow w{microseconds(timeMicroseconds), 100, 0, 4096, 4, 7, 2, 1024};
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
       {window(900, [](PacingWindow& w) { w.starvedTakes = 100, w.fewestItems = 0; })},
       PacingAction::none},
      {"an even window at the best pace", {window(100), window(100)}, PacingAction::none},
      {"one take in 32 starved: a spare is made active",
       {window(100), window(100, [](PacingWindow& w) { w.starvedTakes = 4; })},
       PacingAction::activateSpare},
      {"fewer starved than one in 32",
       {window(100), window(100, [](PacingWindow& w) { w.starvedTakes = 3; })},
       PacingAction::none},
      {"starved with the most already active",
       {window(100), window(100, [](PacingWindow& w) { w.starvedTakes = 4, w.active = 7; })},
       PacingAction::none},
      {"over 6/5 of the best is behind",
       {window(100), window(100), window(121)},
       PacingAction::activateSpare},
      {"6/5 of the best is not behind",
       {window(100), window(100), window(120)},
       PacingAction::none},
      {"a faster window is the new best",
       {window(100), window(100), window(50), window(61)},
       PacingAction::activateSpare},
      {"the first window is never the best",
       {window(10), window(100), window(100)},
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
      {"off pace, under 1/8 of an even share rests",
       {window(100), window(100),
        window(119, [](PacingWindow& w) { w.fewestItems = 127, w.fewestSlot = 5; })},
       PacingAction::askToRest,
       5},
      {"off pace, 1/8 of an even share stays",
       {window(100), window(100), window(119, [](PacingWindow& w) { w.fewestItems = 128; })},
       PacingAction::none},
      {"one active producer is never asked to rest",
       {window(100), window(100, [](PacingWindow& w) { w.active = 1, w.fewestItems = 0; })},
       PacingAction::none},
      {"behind comes before resting",
       {window(100), window(100, [](PacingWindow& w) { w.starvedTakes = 50, w.fewestItems = 0; })},
       PacingAction::activateSpare},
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
