#include "platform/handoff/handoff_queue.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "tests/process_runner.h"

namespace {

using namespace std::chrono_literals;

TEST(HandoffQueue, PutReturnsOnlyOnceTheItemIsTaken) {
  HandoffQueue<int> queue(1);
  std::atomic<bool> returned{false};
  std::thread producer([&] {
    queue.put(0, 7);
    returned = true;
  });
  // Long enough for a producer that does not wait to have returned, spinning or asleep.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(returned);
  EXPECT_EQ(queue.take(), 7);
  producer.join();
  EXPECT_TRUE(returned);
}

TEST(HandoffQueue, TakeWaitsForAProducer) {
  HandoffQueue<int> queue(1);
  std::atomic<bool> taken{false};
  std::thread consumer([&] {
    EXPECT_EQ(queue.take(), 3);
    taken = true;
  });
  std::this_thread::sleep_for(200ms);  // the consumer is asleep by now
  EXPECT_FALSE(taken);
  queue.put(0, 3);
  consumer.join();
  EXPECT_TRUE(taken);
}

TEST(HandoffQueue, EveryItemIsTakenExactlyOnce) {
  constexpr int producers = 8;
  constexpr int perProducer = 20000;
  HandoffQueue<int> queue(producers);
  std::vector<std::thread> threads;
  for (int p = 0; p < producers; ++p) {
    threads.emplace_back([&queue, p] {
      for (int i = 0; i < perProducer; ++i) queue.put(p, p * perProducer + i);
      queue.leave(p);
    });
  }
  std::vector<int> seen(producers * perProducer, 0);
  std::vector<int> lastFrom(producers, -1);
  while (std::optional<int> item = queue.take()) {
    ASSERT_GE(*item, 0);
    ASSERT_LT(*item, producers * perProducer);
    ++seen[*item];
    // One producer's items arrive in the order it put them: each put waited for its take.
    const int producer = *item / perProducer;
    EXPECT_GT(*item, lastFrom[producer]);
    lastFrom[producer] = *item;
  }
  for (std::thread& t : threads) t.join();
  for (std::size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], 1) << "item " << i;
}

TEST(HandoffQueue, BatchTakesNeverMoreThanAsked) {
  constexpr int producers = 6;
  HandoffQueue<int> queue(producers);
  std::atomic<int> returned{0};
  std::vector<std::thread> threads;
  for (int p = 0; p < producers; ++p) {
    threads.emplace_back([&queue, &returned, p] {
      queue.put(p, 1);
      ++returned;
    });
  }
  int out[producers] = {};
  int total = 0;
  while (total < 4) total += static_cast<int>(queue.take(out, 4 - static_cast<std::size_t>(total)));
  EXPECT_EQ(total, 4);
  std::this_thread::sleep_for(200ms);  // the two producers not taken must still be waiting
  EXPECT_EQ(returned, 4);
  while (total < producers) total += static_cast<int>(queue.take(out, producers));
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(returned, producers);
}

TEST(HandoffQueue, TakeEndsOnceEveryProducerHasLeft) {
  HandoffQueue<int> queue(3);
  std::atomic<bool> ended{false};
  std::thread consumer([&] {
    EXPECT_EQ(queue.take(), std::nullopt);
    ended = true;
  });
  queue.leave(0);
  queue.leave(2);
  std::this_thread::sleep_for(200ms);  // one producer is still live: the consumer must wait
  EXPECT_FALSE(ended);
  queue.leave(1);
  consumer.join();
  EXPECT_TRUE(ended);
}

// A spare hands over its item and then waits until an active producer leaves; its place is
// taken at once, so the consumer goes on. Two processors: one active producer, two spares.
TEST(HandoffQueue, SpareTakesOverWhenAnActiveProducerLeaves) {
  HandoffQueue<int> queue(3, 2);
  std::atomic<int> leftActive{0};
  std::atomic<bool> spareReturnedEarly{false};
  std::vector<std::thread> threads;
  for (int p = 0; p < 3; ++p) {
    threads.emplace_back([&, p] {
      const std::size_t slot = p;
      for (int i = 0; i < 100; ++i) {
        queue.put(slot, p * 100 + i);
        // Only the active producer (slot 0) returns while nobody has left.
        if (slot != 0 && leftActive == 0) spareReturnedEarly = true;
      }
      if (slot == 0) ++leftActive;
      queue.leave(slot);
    });
  }
  std::vector<int> seen(300, 0);
  while (std::optional<int> item = queue.take()) ++seen[*item];
  for (std::thread& t : threads) t.join();
  EXPECT_FALSE(spareReturnedEarly);
  for (int i = 0; i < 300; ++i) EXPECT_EQ(seen[i], 1) << "item " << i;
}

// A process clock as if eight threads ran all through since the clock's start: never held back.
int runsAtWill(clockid_t, timespec* now) {
  const auto ran = std::chrono::steady_clock::now().time_since_epoch() * 8;
  now->tv_sec = std::chrono::duration_cast<std::chrono::seconds>(ran).count();
  now->tv_nsec = static_cast<long>((ran % std::chrono::seconds(1)) / std::chrono::nanoseconds(1));
  return 0;
}

// A process clock that already stands at a thousand seconds and then grows by two processors'
// time: five threads that would use five are held back, beyond a quota's share, so beside busy
// neighbours. Only its growth tells that; its total says nothing.
int heldBackByNeighbours(clockid_t, timespec* now) {
  static const auto start = std::chrono::steady_clock::now();
  const auto ran = (std::chrono::steady_clock::now() - start) * 2 + std::chrono::seconds(1000);
  now->tv_sec = std::chrono::duration_cast<std::chrono::seconds>(ran).count();
  now->tv_nsec = static_cast<long>((ran % std::chrono::seconds(1)) / std::chrono::nanoseconds(1));
  return 0;
}

// Four active producers, one of which hands over an item only every 20 ms. While the consumer
// is fed by the other three it asks that one to rest; once the others slow down too and the
// consumer would sleep, it puts the spare back to work. The process clock runs at will: on
// fewer processors than these five threads the system's would show the process held back, as
// beside busy neighbours, where nobody rests.
TEST(HandoffQueue, RestsAProducerThatAddsLittleAndWakesItWhenTheConsumerWaits) {
  HandoffQueue<int> queue(4, 5, 64, SleepFence::eachSide, runsAtWill);
  std::atomic<bool> othersSlow{false}, stop{false};
  std::vector<std::thread> threads;
  for (int p = 0; p < 4; ++p) {
    threads.emplace_back([&, p] {
      while (!stop) {
        if (p == 3) std::this_thread::sleep_for(20ms);
        if (p != 3 && othersSlow) std::this_thread::sleep_for(2ms);
        queue.put(p, p);
      }
      queue.leave(p);
    });
  }
  bool rested = false, woken = false;
  for (int taken = 0; taken < 20000 && !rested; ++taken) {
    ASSERT_TRUE(queue.take());
    std::this_thread::sleep_for(50us);  // a consumer slower than three producers
    rested = queue.activeProducers() < 4;
  }
  othersSlow = true;
  for (int taken = 0; taken < 2000 && rested && !woken; ++taken) {
    ASSERT_TRUE(queue.take());
    woken = queue.activeProducers() == 4;
  }
  stop = true;
  while (queue.take()) {
  }
  for (std::thread& t : threads) t.join();
  EXPECT_TRUE(rested) << "no producer was asked to rest";
  EXPECT_TRUE(woken) << "the spare was not put back to work";
}

// The processor time the queue hands the rule is what the process used between its reads: with
// a clock that runs at will, a producer that adds little is asked to rest, as above; with one
// that shows the process held back by busy neighbours, nobody is. Windows of 700 items, each
// take at least 50 us, are each a span long, so the first one the rule decides on is weighed.
TEST(HandoffQueue, HandsTheRuleTheProcessorTimeUsedBetweenReads) {
  const struct {
    const char* what;
    ClockGetTime clock;
    bool rests;
  } cases[] = {
      {"running at will", runsAtWill, true},
      {"held back by busy neighbours", heldBackByNeighbours, false},
  };
  for (const auto& c : cases) {
    HandoffQueue<int> queue(4, 5, 700, SleepFence::eachSide, c.clock);
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int p = 0; p < 4; ++p) {
      threads.emplace_back([&, p] {
        while (!stop) {
          if (p == 3) std::this_thread::sleep_for(20ms);
          queue.put(p, p);
        }
        queue.leave(p);
      });
    }
    bool rested = false;
    for (int taken = 0; taken < 20000 && !rested; ++taken) {
      ASSERT_TRUE(queue.take());
      std::this_thread::sleep_for(50us);  // a consumer slower than three producers
      rested = queue.activeProducers() < 4;
    }
    stop = true;
    while (queue.take()) {
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(rested, c.rests) << c.what;
  }
}

// Hands `items` items from one producer to the consumer on two processors, where both sides
// spin while the other runs; returns how many were taken.
int handOverOnTwoProcessors(int items) {
  HandoffQueue<int> queue(1, 2);
  std::thread producer([&] {
    for (int i = 0; i < items; ++i) queue.put(0, i);
    queue.leave(0);
  });
  int taken = 0;
  while (queue.take()) ++taken;
  producer.join();
  return taken;
}

// Where asking for the current processor is a system call, it costs more than a hand-off. On
// the path that does not sleep each side asks once per 64 hand-offs; after a sleep, once more.
TEST(HandoffQueue, AsksForTheProcessorOncePer64HandOffs) {
  if (processorLookupIsCheap) GTEST_SKIP() << "the lookup is no system call here";
  constexpr int items = 64 * 400;
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  const unsigned long lookupsBefore = processorLookups();
  const int taken = handOverOnTwoProcessors(items);
  const unsigned long lookups = processorLookups() - lookupsBefore;
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  const long sleeps = after.ru_nvcsw - before.ru_nvcsw;  // every thread's, joins included
  EXPECT_EQ(taken, items);
  EXPECT_LE(lookups, 2 * (items / 64 + 1) + 2 * static_cast<unsigned long>(sleeps))
      << sleeps << " sleeps";
}

// Reading the clock can be a system call (no vDSO clock for a 32-bit program on a 64-bit ARM
// kernel, say), as dear as a hand-off. Spinning must not read it per hand-off: only the pacing
// windows do, once each, and the spin bounds' calibration, once per process.
TEST(HandoffQueue, ReadsTheClockOncePerWindowNotPerHandOff) {
  constexpr int items = 64 * 400;
  const unsigned long readsBefore = clockReads();
  EXPECT_EQ(handOverOnTwoProcessors(items), items);
  const unsigned long windows = items / PacingRule::defaultWindow + 1;
  EXPECT_LE(clockReads() - readsBefore, windows + 40) << "for " << items << " hand-offs";
}

// Reading the process's processor time brings every running thread's scheduler accounting up to
// date; beside busy neighbours, read once a window of items, it cost a third of the run. The
// rule weighs it over spans of shareSpan, so the queue reads it once a span, not once a window:
// here windows of one item.
TEST(HandoffQueue, ReadsTheProcessorTimeOncePerSpanNotPerWindow) {
  constexpr int items = 20000;
  HandoffQueue<int> queue(1, 2, 1);
  std::thread producer([&] {
    for (int i = 0; i < items; ++i) queue.put(0, i);
    queue.leave(0);
  });
  const unsigned long readsBefore = processTimeReads();
  const auto start = std::chrono::steady_clock::now();
  int taken = 0;
  while (queue.take()) ++taken;
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const unsigned long reads = processTimeReads() - readsBefore;
  producer.join();
  EXPECT_EQ(taken, items);
  const auto spans = static_cast<unsigned long>(elapsed / PacingRule::shareSpan);
  // One read at the first window, and one for a span begun before `start`.
  constexpr unsigned long beyondSpans = 2;
  EXPECT_LE(reads, spans + beyondSpans) << "for " << items << " windows in "
                                        << std::chrono::duration<double>(elapsed).count() << " s";
}

// Runs `scenario`, which ends the process with status 0 when all went right, in the child of
// an exit test: a queue that loses an activation hangs, and the alarm ends it.
template <typename Scenario>
void withinAMinute(Scenario scenario) {
  alarm(60);
  scenario();
}

// Two processors: slot 0 active, slots 1 and 2 spares. Spare 1 leaves before it hands anything
// over; spare 2 hands over an item and waits to be made active; then the active producer
// leaves. Its place must go to spare 2, not to the spare that has already left.
TEST(HandoffQueueDeathTest, AnActivePlaceGoesToASpareThatIsStillThere) {
  const auto scenario = [] {
    HandoffQueue<int> queue(3, 2);
    constexpr std::size_t active = 0, first = 1, second = 2;
    queue.leave(first);
    std::thread spare([&] {
      for (int i = 0; i < 3; ++i) queue.put(second, i);
      queue.leave(second);
    });
    int taken = queue.take() == 0;  // the spare's first item; it now waits to be made active
    queue.leave(active);
    while (queue.take()) ++taken;
    spare.join();
    _exit(taken == 3 ? 0 : 1);
  };
  if (!throughEmulator()) GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(withinAMinute(scenario), testing::ExitedWithCode(0), "");
}

// Producers leave after handing over the given counts of items (0: the first draw failed), on
// two processors, so that slot 0 is active and the others are spares. Whatever the order in
// which they leave, every item is taken exactly once and take() ends.
TEST(HandoffQueueDeathTest, EveryFailureOrderOfSparesEndsWithEveryItemTaken) {
  const std::vector<int> cases[] = {
      {0, 3},          {3, 0},          {0, 0, 4},       {4, 0, 0},
      {2, 0, 3},       {0, 2, 0, 3},    {3, 0, 0, 2},    {0, 0, 0, 5},
      {1, 0, 2, 0, 3}, {0, 0, 0, 0, 4}, {4, 0, 0, 0, 0}, {3, 2, 1, 0, 0},
  };
  if (!throughEmulator()) GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const std::vector<int>& items : cases) {
    const auto scenario = [&items] {
      const int producers = static_cast<int>(items.size());
      HandoffQueue<int> queue(producers, 2);
      std::vector<std::thread> threads;
      for (int p = 0; p < producers; ++p) {
        threads.emplace_back([&, p] {
          for (int i = 0; i < items[p]; ++i) queue.put(p, p * 100 + i);
          queue.leave(p);
        });
      }
      std::vector<int> seen(producers * 100, 0);
      while (std::optional<int> item = queue.take()) ++seen[*item];
      for (std::thread& t : threads) t.join();
      for (int p = 0; p < producers; ++p) {
        for (int i = 0; i < 100; ++i) {
          if (seen[p * 100 + i] != (i < items[p] ? 1 : 0)) _exit(1);
        }
      }
      _exit(0);
    };
    EXPECT_EXIT(withinAMinute(scenario), testing::ExitedWithCode(0), "")
        << testing::PrintToString(items);
  }
}

// Many producers, many rounds: nothing lost or duplicated, and no producer ever returns from a
// put before the consumer has taken that item, whether producers are all active, all but one
// spares (one or two processors), or some spares, and while they rest and are woken. Meant to
// run under ThreadSanitizer too. Each round runs with the sleep fence on each side, and on the
// sleeper's where the process's fence is to be had.
TEST(HandoffQueue, StressManyProducersOneConsumer) {
  constexpr int producers = 16;
  constexpr int perProducer = 3000;
  constexpr int processors[] = {0, 1, 2, 12};
  for (int run = 0; run < 16; ++run) {
    const int round = run / 2;
    const SleepFence fence = run % 2 == 0 ? SleepFence::eachSide : SleepFence::sleeperSide;
    // Half the rounds look at the number of active producers every 16 items, so that producers
    // rest and are woken all the time.
    const std::size_t window = round < 4 ? PacingRule::defaultWindow : 16;
    HandoffQueue<int> queue(producers, processors[round % 4], window, fence);
    std::vector<std::atomic<int>> returned(producers);
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
      threads.emplace_back([&queue, &returned, p] {
        for (int i = 0; i < perProducer; ++i) {
          queue.put(p, p * perProducer + i);
          returned[p].fetch_add(1, std::memory_order_release);
        }
        queue.leave(p);
      });
    }
    std::vector<int> takenFrom(producers, 0);
    std::vector<char> seen(producers * perProducer, 0);
    int batch[producers];
    bool early = false;
    while (const std::size_t got = queue.take(batch, 1 + static_cast<std::size_t>(round))) {
      for (std::size_t k = 0; k < got; ++k) {
        ASSERT_EQ(seen[batch[k]]++, 0) << "item " << batch[k] << " taken twice";
        ++takenFrom[batch[k] / perProducer];
      }
      // Counted after the batch: a put that has returned was taken in it or before it.
      for (int p = 0; p < producers; ++p) {
        early |= returned[p].load(std::memory_order_acquire) > takenFrom[p];
      }
    }
    for (std::thread& t : threads) t.join();
    EXPECT_FALSE(early) << "a put returned before its item was taken";
    for (int p = 0; p < producers; ++p) {
      EXPECT_EQ(takenFrom[p], perProducer) << "round " << round << ", fence " << run % 2;
    }
  }
}

// The sleeper's fence only where it is asked for, waiters spin (more than one processor) and
// the system offers it.
TEST(HandoffQueue, FencesOnTheSleepersSideOnlyWhereWaitersSpin) {
  const bool offered = processFenceReady();
  const struct {
    const char* what;
    int processors;
    SleepFence fence;
    bool sleepers;
  } cases[] = {
      {"asked, two processors", 2, SleepFence::sleeperSide, offered},
      {"asked, as many as producers", 0, SleepFence::sleeperSide, offered},
      {"asked, one processor: nobody spins", 1, SleepFence::sleeperSide, false},
      {"each side", 4, SleepFence::eachSide, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HandoffQueue<int>(3, c.processors, 64, c.fence).fencesOnSleepersSide(), c.sleepers)
        << c.what;
  }
}

// Slot lines: an item that fits beside the state, twice, travels in the state's own line, so a
// slot is that line and the sleeper's; a wider one keeps a line per buffer.
TEST(HandoffQueue, AnItemThatFitsTravelsInItsStatesLine) {
  struct Case {
    const char* item;
    std::size_t bytesPerSlot, expected;
  };
  const Case cases[] = {
      {"int", HandoffQueue<int>(1).slotMemory().size(), 2 * 64},
      {"16 chars", HandoffQueue<std::array<char, 16>>(1).slotMemory().size(), 2 * 64},
      {"32 chars", HandoffQueue<std::array<char, 32>>(1).slotMemory().size(), 4 * 64},
      {"16 code points", HandoffQueue<std::array<std::int32_t, 16>>(1).slotMemory().size(), 4 * 64},
  };
  for (const Case& c : cases) EXPECT_EQ(c.bytesPerSlot, c.expected) << c.item;
}

// Whole items, in either layout: every item is `bytes` copies of one byte, its producer's
// count, so an item copied while its buffer is written again shows as mixed bytes. Two
// producers on two processors, so that the consumer and a producer meet in one line all the
// time.
template <std::size_t bytes>
void expectWholeItems() {
  using Item = std::array<unsigned char, bytes>;
  constexpr int producers = 2, perProducer = 20000;
  HandoffQueue<Item> queue(producers, 3);
  std::vector<std::thread> threads;
  for (int p = 0; p < producers; ++p) {
    threads.emplace_back([&queue, p] {
      Item item;
      for (int i = 0; i < perProducer; ++i) {
        item.fill(static_cast<unsigned char>(i * producers + p));
        queue.put(static_cast<std::size_t>(p), item);
      }
      queue.leave(static_cast<std::size_t>(p));
    });
  }
  int mixed = 0, taken = 0;
  while (const auto item = queue.take()) {
    ++taken;
    for (const unsigned char b : *item) mixed += b != (*item)[0];
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(taken, producers * perProducer);
  EXPECT_EQ(mixed, 0) << "bytes of another item in " << bytes << "-byte items";
}

TEST(HandoffQueue, ItemsArriveWholeInTheStatesLineAndInLinesOfTheirOwn) {
  expectWholeItems<16>();
  expectWholeItems<128>();
}

}  // namespace
