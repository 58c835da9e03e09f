#include "platform/handoff/pacing_rule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using std::chrono::nanoseconds;

constexpr std::size_t items = PacingRule::defaultWindow;
constexpr std::size_t most = 7;         // the most producers that may be active
constexpr std::size_t fewestSlot = 1;   // the active producer with the fewest items
constexpr std::size_t runningSlot = 2;  // the fewest among those that handed over any
constexpr long pace = 1000;             // nanoseconds an item: 4 ms windows
// The pace of one more producer that is just faster than samePace allows for `pace`, and one
// just within it.
constexpr long fasterBeyond = pace * PacingRule::samePace.den / PacingRule::samePace.num - 20;
constexpr long fasterWithin = pace * PacingRule::samePace.den / PacingRule::samePace.num + 20;

enum Starving { keepsUp, starving };

// A window of `items` items, each in a take of its own, from `active` producers at `nanos` an
// item; when starving, one take in PacingRule::starvedOneIn found none.
PacingWindow at(std::size_t active, long nanos = pace, Starving starved = keepsUp) {
  PacingWindow w;
  w.time = nanoseconds(nanos * static_cast<long>(items));
  w.takes = w.items = items;
  w.starvedTakes = starved == starving ? items / PacingRule::starvedOneIn : 0;
  w.active = active;
  w.mostActive = most;
  w.fewestSlot = fewestSlot;
  w.fewestRunningSlot = runningSlot;
  return w;
}

// The same window with `changed` applied.
PacingWindow at(std::size_t active, long nanos, Starving starved, void (*change)(PacingWindow&)) {
  PacingWindow w = at(active, nanos, starved);
  change(w);
  return w;
}

// Whether a window holds a stop as long as a quota's throttling (PacingRule::quotaGap).
enum Stop { turns, throttled };

// A window of `active` producers as long as PacingRule::shareSpan, a span of its own, in which
// the process used `parts` / `whole` of the processor time its producers and the collector
// would use running all through; throttled, as long as PacingRule::quotaGap instead.
PacingWindow span(long parts, long whole, std::size_t active = 4, Stop stop = turns) {
  PacingWindow w = at(active);
  w.time = stop == throttled ? std::chrono::duration_cast<nanoseconds>(PacingRule::quotaGap)
                             : std::chrono::duration_cast<nanoseconds>(PacingRule::shareSpan);
  w.processorTime = w.time * static_cast<long>(active + 1) * parts / whole;
  return w;
}

// Makes `w` at least a span long at its pace, and the reading of the processor time for it: the
// process got `parts` / `whole` of what its producers and the collector would use in `w` (held
// back below `crowded`). Windows before it that told no processor time join its span, so that
// the span's share is less than `w`'s own. Throttled, the window also holds a stop of
// PacingRule::quotaGap.
template <long parts, long whole, Stop stop = turns>
void heldBackAtItsPace(PacingWindow& w) {
  const auto perItem = w.time / static_cast<long>(w.items);
  w.items = w.takes = static_cast<std::size_t>(PacingRule::shareSpan / perItem) + 1;
  if (w.starvedTakes != 0) {
    w.starvedTakes = (w.takes + PacingRule::starvedOneIn - 1) / PacingRule::starvedOneIn;
  }
  w.time = perItem * static_cast<long>(w.items);
  if (stop == throttled) w.time += PacingRule::quotaGap;
  w.processorTime = std::chrono::duration_cast<nanoseconds>(w.time) *
                    static_cast<long>(w.active + 1) * parts / whole;
}
// Beside busy neighbours: half of what they would use, three processors' time for five threads.
constexpr auto besideNeighbours = heldBackAtItsPace<1, 2>;
// Beside two busy loops a processor: a third, one processor's time for three threads, as a quota
// of one would give, but in turns no longer than the neighbours' slices.
constexpr auto besideTwoLoops = heldBackAtItsPace<1, 3>;
// Under a quota: a tenth, 0.6 of a processor's time, within PacingRule::quotaLike, with a stop
// as long as a quota's throttling.
constexpr auto underQuota = heldBackAtItsPace<1, 10, throttled>;

// The windows `first`, then `count` copies of `then`.
std::vector<PacingWindow> windows(std::vector<PacingWindow> first, std::size_t count,
                                  PacingWindow then) {
  first.insert(first.end(), count, then);
  return first;
}

// The windows that leave 4 known at `pace` and 5 active: 4 measured starving, a climb, the
// window of the change.
std::vector<PacingWindow> climbedFromFour() { return {at(4), at(4, pace, starving), at(5)}; }

// The same, then `count` windows of 5 at `nanos`.
std::vector<PacingWindow> atFive(std::size_t count, long nanos, Starving starved = keepsUp) {
  return windows(climbedFromFour(), count, at(5, nanos, starved));
}

// Windows that measure each (count, nanoseconds an item) in turn, each after its change: the
// last one's advice is then the rule's answer with every pace given known.
std::vector<PacingWindow> measured(std::vector<std::pair<std::size_t, long>> paces) {
  std::vector<PacingWindow> out{at(paces.front().first)};
  for (const auto& [count, nanos] : paces) {
    if (count != out.back().active) out.push_back(at(count, nanos));
    out.push_back(at(count, nanos));
  }
  return out;
}

// Nanoseconds an item that are `percent` per cent faster than `pace`.
constexpr long faster(long percent) { return pace * (100 - percent) / 100; }

struct Case {
  std::string what;
  std::vector<PacingWindow> windows;  // given in turn to a new rule
  PacingAction action;                // the advice after the last
};

constexpr PacingAction none = PacingAction::none, climb = PacingAction::activateSpare,
                       rest = PacingAction::askToRest;

TEST(PacingRule, AdvisesFromThePaceOfEachCount) {
  constexpr auto crowdedParts = static_cast<long>(PacingRule::crowded.num);
  constexpr auto crowdedWhole = static_cast<long>(PacingRule::crowded.den);
  const Case cases[] = {
      {"the first window only starts the clock", {at(4, pace, starving)}, none},
      {"nothing known below, keeping up: one rests", {at(4), at(4)}, rest},
      {"nothing known above, starving: a spare is made active",
       {at(4), at(4, pace, starving)},
       climb},
      {"the window of a change is neither measured nor decided on", climbedFromFour(), none},
      {"the window after advice is skipped though the count stayed", {at(4), at(4), at(4)}, none},
      {"and the next one is decided on", {at(4), at(4), at(4), at(4)}, rest},
      {"fewer than one take in starvedOneIn waiting is keeping up",
       {at(4), at(4, pace, starving, [](PacingWindow& w) { --w.starvedTakes; })},
       rest},
      {"the count below keeps the pace within samePace: one rests", atFive(1, fasterWithin), rest},
      {"starving with the count above unknown: a spare before any rest",
       atFive(1, fasterWithin, starving), climb},
      {"the count below is slower beyond samePace: nobody rests", atFive(1, fasterBeyond), none},
      {"starving, the count above known faster beyond samePace: a spare",
       windows(atFive(1, pace), 2, at(4, pace * 2, starving)), climb},
      {"keeping up, the count above known faster beyond samePace: a spare",
       windows(atFive(1, pace), 2, at(4, pace * 2)), climb},
      {"keeping up, the count above known within samePace: the count below is tried",
       windows(atFive(1, pace), 2, at(4, pace)), rest},
      {"starving, the count above known within samePace: nothing",
       windows(atFive(1, pace), 2, at(4, pace, starving)), none},
      {"one odd window moves a pace by a quarter, not enough alone",
       windows(atFive(1, fasterBeyond), 1, at(5, fasterWithin)), none},
      {"a lasting move shows within a few windows (here paceKeep)",
       windows(atFive(1, fasterBeyond), PacingRule::paceKeep, at(5, fasterWithin)), rest},
      {"a pace measured forgetAfter windows ago is still known",
       atFive(PacingRule::forgetAfter - 1, fasterBeyond), none},
      {"one measured longer ago is forgotten: the count below is tried again",
       atFive(PacingRule::forgetAfter, fasterBeyond), rest},
      {"starving with the most active: nothing", {at(most), at(most, pace, starving)}, none},
      {"one active producer never rests", {at(1), at(1)}, none},
      {"beside neighbours, starving: a spare, whatever is known",
       {at(4), span(crowdedParts - 1, crowdedWhole), at(4, pace, starving)},
       climb},
      {"held back: a count below measured slower beyond samePace is not come down to",
       windows(atFive(1, fasterBeyond), 1, at(5, fasterBeyond, keepsUp, besideNeighbours)), none},
      {"held back in short turns (1.4 processors' time in its own window): beside neighbours",
       windows(atFive(1, fasterBeyond), 1, at(5, fasterBeyond, keepsUp, heldBackAtItsPace<7, 30>)),
       none},
      {"held back within quotaLike with a throttled window: one rests",
       windows(atFive(1, fasterBeyond), 1,
               at(5, fasterBeyond, keepsUp, heldBackAtItsPace<4, 24, throttled>)),
       rest},
      {"held back within quotaLike processors' time: one rests all the same",
       windows(atFive(1, fasterBeyond), 1, at(5, fasterBeyond, keepsUp, underQuota)), rest},
      {"held back within quotaLike processors' time: no count above, even one known faster",
       {at(4), at(4, pace, starving), at(5, fasterBeyond), at(5, fasterBeyond), at(4, pace),
        at(4, pace * 2, keepsUp, underQuota), at(4, pace * 2), at(4, pace * 2)},
       rest},
      {"held back with one active at a processor's time, throttled: a quota, no spare",
       {at(1), span(crowdedParts - 1, crowdedWhole, 1, throttled), at(1, pace, starving),
        at(1, pace, starving)},
       none},
      {"the same in turns no longer than a neighbour's: busy neighbours, a spare",
       {at(1), span(crowdedParts - 1, crowdedWhole, 1), at(1, pace, starving)},
       climb},
      {"beside two loops a processor, one processor's time in short turns: a spare, no rest",
       {at(2), at(2), at(2), at(2, pace, starving, besideTwoLoops)},
       climb},
      {"the same time with a stop as long as a quota's throttling: one rests",
       {at(2), at(2), at(2), at(2, pace, starving, heldBackAtItsPace<1, 3, throttled>)},
       rest},
      {"beside neighbours, starving, the count above known no faster: a spare all the same",
       windows(climbedFromFour(), 1, at(5, fasterWithin, starving, besideNeighbours)), climb},
      {"beside neighbours, starving, at a count whose next is known no faster: a spare",
       {at(4), at(4, pace, starving), at(5), at(5, pace), at(4),
        at(4, pace, starving, besideNeighbours)},
       climb},
      {"throttled at 1.4 processors' time, beyond quotaLike: neighbours, a spare",
       {at(4), at(4, pace, starving, heldBackAtItsPace<7, 25, throttled>)},
       climb},
      {"throttled at one processor's time, within quotaLike: a quota, one rests",
       {at(4), at(4, pace, starving, heldBackAtItsPace<1, 5, throttled>)},
       rest},
      {"a span in short turns after a throttled one: neighbours again, a spare",
       {at(2), span(1, 3, 2, throttled), at(2, pace, starving, besideTwoLoops),
        at(2, pace, starving)},
       climb},
      {"beside neighbours, starving with the most active: nothing",
       {at(most), span(crowdedParts - 1, crowdedWhole, most), at(most, pace, starving),
        at(most, pace, starving)},
       none},
      {"held back: a count above known faster beyond samePace is still taken",
       {at(4), at(4, pace, starving), at(5, fasterBeyond), at(5, fasterBeyond), at(4, pace),
        span(crowdedParts - 1, crowdedWhole, 4), at(4, pace * 2), at(4, pace * 2)},
       climb},
      {"beside neighbours, keeping up, nothing known below: nobody rests",
       {at(4), span(crowdedParts - 1, crowdedWhole), at(4, pace), at(4, pace)},
       none},
      {"beside neighbours, keeping up, the target below: nobody rests",
       {at(4), at(4, faster(5)), at(5), at(5, pace, keepsUp, besideNeighbours)},
       none},
      {"the same target below, not held back: one rests",
       {at(4), at(4, faster(5)), at(5), at(5)},
       rest},
      {"with crowded of its processors: a spare as before",
       {at(4), span(crowdedParts, crowdedWhole), at(4, pace, starving), at(4, pace, starving)},
       climb},
      {"held back with one active: nothing",
       {at(1), span(1, crowdedWhole, 1, throttled), at(1, pace, starving), at(1, pace, starving)},
       none},
      {"the next span that gets its processors climbs again",
       {at(4), span(1, 2 * crowdedWhole, 4, throttled), span(crowdedWhole, crowdedWhole),
        at(4, pace, starving)},
       climb},
      {"windows shorter than a span are not weighed on their own",
       {at(4), at(4, pace, starving, [](PacingWindow& w) { w.processorTime = {}; })},
       climb},
      {"the least count within samePace of the fastest known: a climb past a count no faster",
       measured({{5, fasterWithin}, {6, faster(10)}, {4, pace}}), climb},
      {"and a rest past a slower count down to one as fast as the fastest",
       measured({{4, faster(5)}, {5, pace}, {6, faster(7)}}), rest},
      {"the fastest count is the least within samePace: it stays",
       measured({{4, pace}, {6, faster(2)}, {5, faster(10)}}), none},
      {"a faster count above, but a lesser one within samePace of it: down, not up",
       measured({{4, faster(3)}, {6, faster(6)}, {5, faster(2)}}), rest},
      {"windows that tell no processor time count in the span that the next reading covers",
       windows(windows({at(4)}, 8, at(4)), 1,
               at(4, pace, keepsUp,
                  [](PacingWindow& w) {
                    // A tenth of what five threads would use over the nine windows weighed.
                    w.processorTime = w.time * 9 * 5 / 10;
                  })),
       none},
      {"an unknown processor time never holds back",
       {at(4), at(4, pace, keepsUp, [](PacingWindow& w) { w.time = PacingRule::shareSpan; }),
        at(4, pace, starving), at(4, pace, starving)},
       climb},
  };
  for (const Case& c : cases) {
    PacingRule rule;
    PacingAdvice advice;
    for (const PacingWindow& w : c.windows) advice = rule.advise(w);
    EXPECT_EQ(advice.action, c.action) << c.what;
    // The one asked is always one that runs, to take the request up within the window.
    if (c.action == rest) {
      EXPECT_EQ(advice.slot, runningSlot) << c.what;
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
